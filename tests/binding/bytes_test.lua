-- "sampleFromBytes" against "sampleFromFile" on the same files of every
-- format, loaded and streamed; refused bytes with their reasons; and a
-- streamed string whose every other reference is collected while its
-- sound plays (under ASan a string freed under its decoder shows). Runs
-- against a private audio server (with-pulse.sh).
local H = dofile(arg[0]:gsub("[^/]*$", "") .. "harness.lua")
local results, nothing, fails, one = H.results, H.nothing, H.fails, H.one
local tmpdir = os.getenv("OMBRIX_TEST_TMP") or "/tmp"
-- Files of this run's own, by their names' prefix: the runs under other
-- interpreters write files of the same names at the same time. (No
-- directory: a shell cannot start under the thread sanitizer.)
local unique = H.tmpname()
os.remove(unique)
local dir = tmpdir .. "/bytes-" .. unique:match("[^/]*$") .. "-"
local made = {}

require "ombrixRt"
local o = ombrix

local function isId(v) return type(v) == "number" and v >= 1 and v == math.floor(v) end
local anId = one("an id", isId)
local function sh(command)
    -- Under Wine os.execute reaches cmd.exe; the harness runs the shell.
    if H.windows then return H.execute(command .. " >/dev/null 2>&1") end
    return os.execute(command .. " >/dev/null 2>&1")
end
local function read(path)
    local f = assert(io.open(path, "rb"))
    local s = f:read("*a")
    f:close()
    return s
end

-- Each format, made by the real tools; {o} is the file.
local FILES = {
    { "u8.wav", "sox -D -n -r 8000 -c 1 -b 8 {o} synth 0.4 sine 300" },
    { "s24.WAV", "sox -D -n -r 44100 -c 2 -b 24 {o} synth 0.4 sine 300" },
    { "x.ogg", "sox -n -r 22050 -c 2 -b 16 -t wav - synth 1.5 sine 300 | oggenc -Q -o {o} -" },
    { "x.oga", "sox -n -r 22050 -c 1 -b 16 -t wav - synth 0.4 sine 300 | oggenc -Q -o {o} -" },
    { "x.flac", "sox -D -n -r 48000 -c 2 -b 16 {o} synth 0.4 sine 300" },
    { "x.opus", "ffmpeg -v error -y -f lavfi -i sine=duration=0.4 -ac 2 -c:a libopus {o}" },
    { "x.mp3", "ffmpeg -v error -y -f lavfi -i sine=duration=0.4 -ac 2 -c:a libmp3lame {o}" },
}

-- A 16-bit WAV file of a tone written in Lua: the files above need a shell,
-- which cannot start under the thread sanitizer (OMBRIX_NO_CHILD).
local function u16(v) return string.char(v % 256, math.floor(v / 256) % 256) end
local function u32(v) return u16(v % 65536) .. u16(math.floor(v / 65536)) end
local function writeTone(path, seconds, channels)
    local frames = {}
    for i = 1, math.floor(seconds * 22050) * channels do
        frames[i] = u16(math.floor(8000 * math.sin(i * 0.05)) % 65536)
    end
    local data = table.concat(frames)
    local f = assert(io.open(path, "wb"))
    f:write("RIFF", u32(36 + #data), "WAVEfmt ", u32(16), u16(1), u16(channels), u32(22050),
        u32(22050 * 2 * channels), u16(2 * channels), u16(16), "data", u32(#data), data)
    f:close()
end
local noShell = os.getenv("OMBRIX_NO_CHILD") ~= nil
if noShell then
    FILES = { { "lua.wav" } }
end
writeTone(dir .. "lua.wav", 0.4, 2)
writeTone(dir .. "long.wav", 3, 2)

H.check("create", o.create(8, 22050, 512) == true)

-- The same properties, whole and streamed, at volume 1 and 0.5. (That the
-- frames are the same bit for bit is held by the format table's and the
-- streams' own tests, which can read them.)
for _, f in ipairs(FILES) do
    local path = dir .. f[1]
    if f[2] then H.check("made " .. f[1], sh((f[2]:gsub("{o}", "'" .. path .. "'")))) end
    local bytes = read(path)
    local extension = f[1]:match("%.([^.]*)$")
    for _, stream in ipairs({ false, true }) do
        for _, volume in ipairs({ 1, 0.5 }) do
            local name = f[1] .. (stream and " streamed" or " loaded") .. " at " .. volume
            local fromFile = o.sampleFromFile(path, volume, stream)
            local fromBytes = o.sampleFromBytes(bytes, extension, volume, stream)
            H.check(name .. ": both load", isId(fromFile) and isId(fromBytes))
            H.run {
                { name .. ": same properties", o.sampleProperties, { fromBytes },
                    results(o.sampleProperties(fromFile)) },
            }
            o.sampleDestroy(fromFile)
            o.sampleDestroy(fromBytes)
        end
    end
end

-- Files cut short, at a third and in the middle: the bytes give what the
-- same cut file gives, a sample of the same properties or nothing.
for _, f in ipairs(FILES) do
    local bytes = read(dir .. f[1])
    local extension = f[1]:match("%.([^.]*)$")
    for _, keep in ipairs({ math.floor(#bytes / 3), math.floor(#bytes / 2) }) do
        local cut = bytes:sub(1, keep)
        local path = dir .. "cut-" .. keep .. "-" .. f[1]
        made[#made + 1] = path
        local g = assert(io.open(path, "wb"))
        g:write(cut)
        g:close()
        for _, stream in ipairs({ false, true }) do
            local name = f[1] .. " cut to " .. keep .. " bytes" .. (stream and ", streamed" or "")
            local fromFile = o.sampleFromFile(path, 1, stream)
            local fromBytes = o.sampleFromBytes(cut, extension, 1, stream)
            H.check(name .. ": loads as the file does", (fromFile == nil) == (fromBytes == nil),
                tostring(fromFile) .. " from the file, " .. tostring(fromBytes) .. " from the bytes")
            if fromFile and fromBytes then
                H.run { { name .. ": same properties", o.sampleProperties, { fromBytes },
                    results(o.sampleProperties(fromFile)) } }
            end
            if fromFile then o.sampleDestroy(fromFile) end
            if fromBytes then o.sampleDestroy(fromBytes) end
        end
    end
end

-- Refusals: nothing, and the reason.
local wav = read(dir .. "lua.wav")
H.run {
    { "garbage as Ogg", o.sampleFromBytes, { string.rep("\90", 5000), "ogg" }, nothing,
        lastError = "5000 bytes: not an Ogg file" },
    { "garbage as WAV, streamed", o.sampleFromBytes, { string.rep("\90", 300), "wav", 1, true }, nothing,
        lastError = "300 bytes: not a WAV file" },
    { "an empty string", o.sampleFromBytes, { "", "wav" }, nothing, lastError = "0 bytes: data truncated" },
    { "an empty string, streamed", o.sampleFromBytes, { "", "flac", 1, true }, nothing },
    { "a WAV file said to be MP3", o.sampleFromBytes, { wav, "mp3" }, nothing },
    { "a WAV file said to be FLAC", o.sampleFromBytes, { wav, "flac", 1, true }, nothing },
    { "an extension no format has", o.sampleFromBytes, { wav, "xm" }, nothing,
        lastError = #wav .. ' bytes: no loader for the extension "xm"' },
    { "the extension with its dot", o.sampleFromBytes, { wav, ".wav" }, nothing },
    { "a file name for an extension", o.sampleFromBytes, { wav, "x.wav" }, nothing },
    { "a WAV cut inside its headers", o.sampleFromBytes, { wav:sub(1, 30), "wav" }, nothing,
        lastError = "30 bytes: data truncated" },
    { "a WAV cut inside its data keeps the whole frames", o.sampleFromBytes, { wav:sub(1, 2000), "wav" }, anId },
    { "the extension in any case", o.sampleFromBytes, { wav, "WaV" }, anId, lastError = false },
    { "the extension ends at a zero byte", o.sampleFromBytes, { wav, "wav\0junk" }, anId },
    { "bytes are not cut at a zero byte", o.sampleFromBytes, { wav .. "\0\0", "wav" }, anId },
    { "no bytes", o.sampleFromBytes, {}, fails "bad argument #1" },
    { "a table for bytes", o.sampleFromBytes, { {}, "wav" }, fails "bad argument #1" },
    { "no extension", o.sampleFromBytes, { wav }, fails "bad argument #2" },
    { "a word for the volume", o.sampleFromBytes, { wav, "wav", "x" }, fails "bad argument #3" },
    { "nil for the volume", o.sampleFromBytes, H.args(wav, "wav", nil), fails "bad argument #3" },
    { "stream not a boolean loads whole", o.sampleFromBytes, { wav, "wav", 1, 1 }, anId },
}

-- A streamed string whose only reference is the sample's: collected
-- garbage leaves it alone while it plays, and after sampleDestroy and
-- destroy it goes. (Lua 5.1 keeps one object per string content: no other
-- variable may hold these bytes.)
wav = nil
collectgarbage("collect")
local function streamed()
    return o.sampleFromBytes(read(dir .. "long.wav"), "wav", 1, true)
end
local id = streamed()
H.check("streamed from a string", isId(id))
local sound = o.soundLoop(id)
H.check("it plays", sound ~= nil)
for _ = 1, 3 do
    collectgarbage("collect")
    o.sleep(0.2) -- the decoding thread reads the string meanwhile
end
H.check("still playing after the collections", o.soundUpdate(sound, 1, 1) == 1)
H.check("sampleDestroy", o.sampleDestroy(id) == true)
collectgarbage("collect") -- the string goes now, once nothing reads it
H.check("the sound went with its sample", o.soundActive() == 0)

-- Streams still playing at destroy: a new device starts from no sounds.
local a, b = streamed(), streamed()
o.soundLoop(a)
o.soundPlay(b)
collectgarbage("collect")
o.sleep(0.1)
o.destroy()
collectgarbage("collect")
H.check("create again", o.create(8, 22050, 512) == true)
H.check("a new device starts from no sounds", o.soundActive() == 0)
o.destroy()

-- A state closed without destroy while its string streams (a LÖVE game
-- restarting): the string's __gc stops the sound before the string is
-- freed, and the device plays on without it.
if os.getenv("OMBRIX_NO_CHILD") then
    H.skip("a state closed while its string streams", 2)
else
    local out, exited = H.child([[
        require "ombrixRt"
        assert(ombrix.create(8, 22050, 512))
        local f = assert(io.open("]] .. dir .. [[long.wav", "rb"))
        local id = ombrix.sampleFromBytes(f:read("*a"), "wav", 1, true)
        f:close()
        -- Pitch 0.5: the sound played once lasts 6 s, far beyond the sleep
        -- below however slow the machine.
        assert(ombrix.soundLoop(id) and ombrix.soundPlay(id, 1, 1, 0, 0.5))
        collectgarbage("collect")
        ombrix.sleep(0.3)
        io.stdout:write("playing=", ombrix.soundActive(), "\n")
        -- The end of the script closes the state (lua.c calls lua_close).
    ]])
    H.check("the child exits cleanly", exited, out)
    H.check("its sounds played until the state closed", out:find("playing=2", 1, true) ~= nil, out)
end

for _, f in ipairs(FILES) do os.remove(dir .. f[1]) end
for _, path in ipairs(made) do os.remove(path) end
os.remove(dir .. "lua.wav")
os.remove(dir .. "long.wav")
H.finish()
