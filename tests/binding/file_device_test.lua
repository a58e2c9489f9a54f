-- The device that renders into a WAV file, with no audio server reachable:
-- the frames a series of sleeps renders, where calls between sleeps land,
-- the header destroy writes, paths that cannot be written, and destroy
-- while sounds (a streamed one among them) still play, which the
-- sanitizer builds run too.
local H = dofile(arg[0]:gsub("[^/]*$", "") .. "harness.lua")
require "ombrixRt"
local o = ombrix
local tmp = assert(os.getenv("OMBRIX_TEST_TMP"), "OMBRIX_TEST_TMP is not set")

-- The file's header fields and its frames as { l, r } pairs.
local function u32(s, at)
    local a, b, c, d = s:byte(at, at + 3)
    return a + 256 * (b + 256 * (c + 256 * d))
end
local function s16(s, at)
    local a, b = s:byte(at, at + 1)
    local v = a + 256 * b
    return v >= 32768 and v - 65536 or v
end
local function readWav(path)
    local f = assert(io.open(path, "rb"))
    local s = f:read("*a")
    f:close()
    local w = {
        riff = s:sub(1, 4), riffSize = u32(s, 5), wave = s:sub(9, 16),
        format = s:byte(21) + 256 * s:byte(22), channels = s:byte(23) + 256 * s:byte(24),
        rate = u32(s, 25), bits = s:byte(35) + 256 * s:byte(36), data = s:sub(37, 40),
        dataSize = u32(s, 41), bytes = #s, raw = s,
    }
    w.frames = (#s - 44) / 4
    return w
end
local function frame(w, i) -- 0-based
    local at = 45 + 4 * i
    return s16(w.raw, at), s16(w.raw, at + 2)
end
local function firstSound(w)
    for i = 0, w.frames - 1 do
        local l, r = frame(w, i)
        if l ~= 0 or r ~= 0 then return i end
    end
end

-- Names of this run's own: the interpreters of the build run it at once.
local unique = H.tmpname()
os.remove(unique)
unique = unique:match("[^/]*$")
local path = tmp .. "/file-device-" .. unique .. ".wav"

-- ---- the frames of a series of sleeps ----
local function repeated(n, s)
    local t = {}
    for i = 1, n do t[i] = s end
    return t
end
local rows = {
    -- name, rate, buffer, sleeps, frames
    { "1000 x 0.001 s is one second", 48000, 1024, repeated(1000, 0.001), 48000 },
    -- Counted in frames, not whole microseconds (which made 3 x 1/3 s one
    -- frame short, and 6000 x 1/60 s 88 frames long).
    { "3 x 1/3 s is one second", 44100, 512, repeated(3, 1 / 3), 44100 },
    { "6000 x 1/60 s is 100 seconds", 44100, 1024, repeated(6000, 1 / 60), 4410000 },
    { "7 x 1/7 s is one second", 22050, 1024, repeated(7, 1 / 7), 22050 },
    { "10000 x 0.0003 s in 7-frame passes", 22050, 7, repeated(10000, 0.0003), 66150 },
    { "0, negative and NaN sleeps render nothing", 8000, 1024, { 0.5, 0, -1, 0 / 0, 0.25 }, 6000 },
    { "parts of a frame carry over", 11025, 1024, repeated(3, 0.0001), 3 },
    { "one long sleep in many passes", 96000, 64, { 2.5 }, 240000 },
    { "no sleep, no frame", 22050, 1024, {}, 0 },
}
for _, row in ipairs(rows) do
    local name, rate, buffer, sleeps, frames = row[1], row[2], row[3], row[4], row[5]
    H.check(name .. ": create", o.create(8, rate, buffer, path) == true)
    for _, s in ipairs(sleeps) do o.sleep(s) end
    o.destroy()
    local w = readWav(path)
    H.check(name .. ": frames", w.frames == frames, "got " .. w.frames .. ", want " .. frames)
    H.check(name .. ": header", w.riff == "RIFF" and w.wave == "WAVEfmt " and w.format == 1 and
        w.channels == 2 and w.bits == 16 and w.rate == rate and w.data == "data",
        string.format("%q", w.raw:sub(1, 44)))
    H.check(name .. ": sizes", w.dataSize == 4 * frames and w.riffSize == 36 + 4 * frames,
        "data " .. w.dataSize .. ", riff " .. w.riffSize)
end

-- ---- calls between sleeps land on the next sleep's first frame ----
local ones = {}
for i = 1, 300 do ones[i] = 0.5 end
for _, row in ipairs({ { 1024, 0.01, 480 }, { 100, 0.0105, 504 }, { 7, 0.02, 960 } }) do
    local buffer, before, at = row[1], row[2], row[3]
    local name = string.format("a sound started after %g s in %d-frame buffers", before, buffer)
    H.check(name .. ": create", o.create(4, 48000, buffer, path) == true)
    local id = o.sampleFromMemory(ones, 48000)
    o.sleep(before)
    H.check(name .. ": plays", o.soundPlay(id) == 1)
    o.sleep(0.02)
    H.check(name .. ": over", o.soundActive() == 0)
    o.destroy()
    local w = readWav(path)
    H.check(name .. ": starts at frame " .. at, firstSound(w) == at, tostring(firstSound(w)))
    local l = frame(w, at + 299)
    local after = frame(w, at + 300)
    H.check(name .. ": lasts 300 frames", l == 16383 and after == 0)
end

-- ---- a fourth argument that is not a string plays as without it ----
-- (Without a server the speaker's create fails; under a server, as the
-- leak suite runs this, it opens: either way no file is made.)
for _, v in ipairs({ 5, {}, true }) do
    os.remove(path)
    local plain = o.create(8, 22050, 1024)
    o.destroy()
    local opened = o.create(8, 22050, 1024, v)
    o.destroy()
    H.check("create with a " .. type(v) .. " fourth argument is the speaker's",
        opened == plain and io.open(path, "rb") == nil)
end

-- ---- paths that cannot be written ----
local bad = {
    { "a missing directory", tmp .. "/no/such/dir/out.wav", "No such file or directory" },
    { "a directory", tmp, "Is a directory" },
    { "an empty name", "", "No such file or directory" },
    { "a zero byte", tmp .. "/a\0b.wav", "zero byte" },
}
for _, row in ipairs(bad) do
    H.check("create refuses " .. row[1], o.create(8, 22050, 1024, row[2]) == false)
    local why = o.lastError()
    H.check("lastError after " .. row[1], type(why) == "string" and
        why:find("no device: cannot write ", 1, true) == 1 and
        why:sub(-#row[3]) == row[3], tostring(why))
    H.check("no device after " .. row[1], o.soundActive() == nil)
end
H.check("a refused rate's lastError", o.create(8, 4000, 1024, path) == false and
    o.lastError() == "no device: sample rate 4000 outside 8000 to 384000", tostring(o.lastError()))
H.check("a later create renders", o.create(8, 22050, 1024, path) == true and o.lastError() == nil)
o.destroy()
if os.getenv("OMBRIX_NO_CHILD") then
    H.skip("messages of a refused file", #bad + 2)
else
    for _, row in ipairs(bad) do
        local text = H.child(string.format(
            "require 'ombrixRt' io.stdout:write('got=', tostring(ombrix.create(8, 22050, 1024, %q)), '\\n')",
            row[2]))
        H.check("refused " .. row[1] .. ": false", text:find("got=false", 1, true) ~= nil, text)
        H.check("refused " .. row[1] .. ": says why",
            text:find("DeviceAudioFile ERROR: cannot write ", 1, true) ~= nil and
            text:find(row[3] .. "!\n", 1, true) ~= nil, text)
    end
    local text = H.child(string.format(
        "require 'ombrixRt' io.stdout:write('got=', tostring(ombrix.create(8, 4000, 1024, %q)), '\\n')",
        path))
    H.check("a refused rate names the file device",
        text:find("DeviceAudioFile ERROR: sample rate 4000 outside 8000 to 384000!", 1, true) ~= nil, text)
    H.check("no speaker searched for", text:find("No audio devices", 1, true) == nil, text)
end

-- ---- destroy while sounds play, a streamed one among them ----
-- A 5 s stereo WAV, written here (no child process: the thread
-- sanitizer's build cannot start one), streamed by the decoding thread.
local streamPath = tmp .. "/file-device-" .. unique .. "-stream.wav"
do
    local function u16(v) return string.char(v % 256, math.floor(v / 256) % 256) end
    local function u32(v) return u16(v % 65536) .. u16(math.floor(v / 65536)) end
    local n, frames = 5 * 44100, {}
    for i = 1, n do
        local v = math.floor(8000 * math.sin(i * 0.05))
        if v < 0 then v = v + 65536 end
        frames[i] = u16(v) .. u16(v)
    end
    local data = table.concat(frames)
    local f = assert(io.open(streamPath, "wb"))
    f:write("RIFF", u32(36 + #data), "WAVE", "fmt ", u32(16), u16(1), u16(2), u32(44100),
        u32(44100 * 4), u16(4), u16(16), "data", u32(#data), data)
    f:close()
end
for round = 1, 3 do
    H.check("round " .. round .. ": create", o.create(16, 44100, 256, path) == true)
    local music = o.sampleFromFile(streamPath, 0.5, true)
    local beep = o.sampleFromMemory(ones, 22050)
    H.check("round " .. round .. ": streamed sample", music ~= nil)
    o.soundLoop(music, 1, 1, 0.001, 1.3)
    o.soundPlay(music, 0.5, 0.5)
    o.soundLoop(beep, 0.2, 0.2, 0, 0.77)
    o.sleep(0.05 * round)
    H.check("round " .. round .. ": still playing", o.soundActive() == 3)
    o.destroy()
    local w = readWav(path)
    local want = math.floor(44100 * 0.05 * round + 0.5)
    H.check("round " .. round .. ": destroy adds no frame", w.frames == want and
        w.dataSize == 4 * want, "got " .. w.frames .. ", want " .. want)
    H.check("round " .. round .. ": sound in the file", firstSound(w) == 0)
end

os.remove(path)
os.remove(streamPath)
H.finish()
