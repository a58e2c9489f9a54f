-- The functions with an open device: results, defaults, quirks and
-- argument errors. Runs against a private audio server (with-pulse.sh);
-- what is heard is checked by the end-to-end tests.
local H = dofile(arg[0]:gsub("[^/]*$", "") .. "harness.lua")
local results, nothing, fails, one = H.results, H.nothing, H.fails, H.one
local tmpdir = os.getenv("OMBRIX_TEST_TMP") or "/tmp"
H.execute("mkdir -p '" .. tmpdir .. "'")

require "ombrixRt"
local o = ombrix
local unpack = unpack or table.unpack -- a global in 5.1 and LuaJIT only
local NAN, INF = 0 / 0, math.huge

local function isId(v) return type(v) == "number" and v >= 1 and v == math.floor(v) end
local anId = one("an id", isId)
local function args(...) return H.args(...) end

-- A little-endian PCM WAV file written byte by byte.
local function u16(v) return string.char(v % 256, math.floor(v / 256) % 256) end
local function u32(v) return u16(v % 65536) .. u16(math.floor(v / 65536)) end
local function writeWav(name, channels, rate, bits, data)
    local path = tmpdir .. "/" .. name
    local block = channels * math.floor(bits / 8)
    local f = assert(io.open(path, "wb"))
    f:write("RIFF", u32(36 + #data), "WAVE", "fmt ", u32(16), u16(1), u16(channels), u32(rate),
        u32(rate * block), u16(block), u16(bits), "data", u32(#data), data)
    f:close()
    return path
end
local frames8 = string.rep(u16(1000) .. u16(65536 - 1000), 8) -- 8 stereo 16-bit frames
local stereoWav = writeWav("stereo.wav", 2, 11025, 16, frames8)
local upperWav = writeWav("LOUD.WAV", 2, 11025, 16, frames8)
local noChannelWav = writeWav("nochannel.wav", 0, 11025, 16, frames8)
local narrowWav = writeWav("narrow.wav", 1, 11025, 4, frames8)

-- Long enough to keep playing through every row below.
local long = {}
for i = 1, 22050 * 30 do long[i] = 0 end

H.check("create with defaults", o.create() == true)

H.run {
    -- A second "create" keeps the open device and ignores its arguments.
    { "create while open", o.create, { 1, 48000, 64 }, results(true) },
    { "create while open, refused values", o.create, { 1, 0, 2 ^ 30 }, results(true) },

    { "loaderAvailable wav", o.loaderAvailable, { "wav" }, results(true) },
    { "loaderAvailable WAV", o.loaderAvailable, { "WAV" }, results(true) },
    { "loaderAvailable Wav", o.loaderAvailable, { "Wav" }, results(true) },
    { "loaderAvailable ogg", o.loaderAvailable, { "ogg" }, results(true) },
    { "loaderAvailable OgG", o.loaderAvailable, { "OgG" }, results(true) },
    { "loaderAvailable with the dot", o.loaderAvailable, { ".wav" }, results(false) },
    { "loaderAvailable with a file name", o.loaderAvailable, { "x.wav" }, results(false) },
    { "loaderAvailable empty", o.loaderAvailable, { "" }, results(false) },
    { "loaderAvailable mp3", o.loaderAvailable, { "mp3" }, results(true) },
    { "loaderAvailable Oga", o.loaderAvailable, { "Oga" }, results(true) },
    { "loaderAvailable FLAC", o.loaderAvailable, { "FLAC" }, results(true) },
    { "loaderAvailable opus", o.loaderAvailable, { "opus" }, results(true) },
    { "loaderAvailable xm", o.loaderAvailable, { "xm" }, results(false) },
    { "loaderAvailable ends at a zero byte", o.loaderAvailable, { "wav\0junk" }, results(true) },
    { "loaderAvailable zero byte first", o.loaderAvailable, { "\0wav" }, results(false) },
    { "loaderAvailable with a table", o.loaderAvailable, { {} }, fails "bad argument #1" },
    { "loaderAvailable with nil", o.loaderAvailable, args(nil), fails "bad argument #1" },

    { "volume both", o.volume, { 0.5 }, nothing },
    { "volume left and right", o.volume, { 0.2, 0.8 }, nothing },
    { "volume ignores a third", o.volume, { 1, 1, "x" }, nothing },
    { "volume unlimited", o.volume, { -3, INF }, nothing },
    { "volume numeric strings", o.volume, { "0.5", "1" }, nothing },
    { "volume without arguments", o.volume, {}, nothing },
    { "volume right nil", o.volume, args(0.5, nil), fails "bad argument #2" },
    -- The right volume is checked first.
    { "volume two words", o.volume, { "a", "b" }, fails "bad argument #2" },
    { "volume left word", o.volume, { "a", 1 }, fails "bad argument #1" },
    { "volume single word", o.volume, { "a" }, fails "bad argument #1" },
    { "volume single nil", o.volume, args(nil), fails "bad argument #1" },
    { "volume back to 1", o.volume, { 1 }, nothing },

    { "sleep with a device", o.sleep, { 0.001 }, nothing },
}

-- Samples from tables.
local six = o.sampleFromMemory({ 0.5, -0.5, 1, -1, 2, -2 }, 22050)
H.check("sampleFromMemory answers an id", isId(six))
local second = o.sampleFromMemory({ 0 }, 22050)
H.check("ids count up from the last", second == six + 1)
local oneSecond = {}
for i = 1, 22050 do oneSecond[i] = 0.25 end
local sec = o.sampleFromMemory(oneSecond, 22050)
local zeroRate = o.sampleFromMemory({ 0.1, 0.2 }, 0)

H.run {
    { "sampleProperties of six values", o.sampleProperties, { six }, results(6 / 22050, 1, 22050, 16) },
    { "sampleProperties of one second", o.sampleProperties, { sec }, results(1.0, 1, 22050, 16) },
    { "sampleProperties of rate 0", o.sampleProperties, { zeroRate }, results(INF, 1, 0, 16) },
    { "sampleProperties id as a string", o.sampleProperties, { tostring(six) }, results(6 / 22050, 1, 22050, 16) },
    { "sampleProperties unknown id", o.sampleProperties, { 99999 }, nothing },
    { "sampleProperties id 0", o.sampleProperties, { 0 }, nothing },
    { "sampleProperties id -1", o.sampleProperties, { -1 }, nothing },
    { "sampleProperties without id", o.sampleProperties, {}, fails "bad argument #1" },
    { "sampleProperties word id", o.sampleProperties, { "x" }, fails "bad argument #1" },

    { "sampleFromMemory numeric string rate", o.sampleFromMemory, { { 0.5 }, "22050" }, anId },
    { "sampleFromMemory entries of every kind", o.sampleFromMemory,
        { { "0.5", NAN, true, {}, "x", INF, -INF }, 8000 }, anId },
    { "sampleFromMemory huge rate wraps", o.sampleFromMemory, { { 0.5 }, -1 }, anId },
    { "sampleFromMemory only a table", o.sampleFromMemory, { { 0.5 } }, nothing },
    { "sampleFromMemory not a table", o.sampleFromMemory, { "0.5", 22050 }, nothing },
    { "sampleFromMemory not a table, bad rate", o.sampleFromMemory, { 5, "x" }, nothing },
    { "sampleFromMemory empty table", o.sampleFromMemory, { {}, 22050 }, nothing },
    { "sampleFromMemory empty table, bad rate", o.sampleFromMemory, { {}, "x" }, nothing },
    { "sampleFromMemory hash part only", o.sampleFromMemory, { { x = 1 }, 22050 }, nothing },
    { "sampleFromMemory word rate", o.sampleFromMemory, { { 0.5 }, "x" }, fails "bad argument #2" },
    { "sampleFromMemory nil rate", o.sampleFromMemory, args({ 0.5 }, nil), fails "bad argument #2" },
    { "sampleFromMemory table rate", o.sampleFromMemory, { { 0.5 }, {} }, fails "bad argument #2" },
    { "sampleFromMemory no arguments", o.sampleFromMemory, {}, nothing },
}

-- Interleaved frames: argument 3 gives the channel count. Each row stores
-- a table and reports the stored sample's properties.
local function stored(...)
    local id = o.sampleFromMemory(...)
    if id == nil then return end
    return o.sampleProperties(id)
end
local quad = { 0.5, -0.5, 0.25, -0.25 }
local sixteen = {}
for i = 1, 16 do sixteen[i] = i / 32 end
H.run {
    { "sampleFromMemory stereo", stored, { quad, 22050, 2 }, results(2 / 22050, 2, 22050, 16) },
    { "sampleFromMemory 1 channel as today", stored, { quad, 22050, 1 }, results(4 / 22050, 1, 22050, 16) },
    { "sampleFromMemory nil channels is mono", stored, args(quad, 22050, nil), results(4 / 22050, 1, 22050, 16) },
    { "sampleFromMemory four channels", stored, { quad, 8000, 4 }, results(1 / 8000, 4, 8000, 16) },
    { "sampleFromMemory eight channels", stored, { sixteen, 8000, 8 }, results(2 / 8000, 8, 8000, 16) },
    { "sampleFromMemory numeric string channels", stored, { quad, 22050, "2" }, results(2 / 22050, 2, 22050, 16) },
    { "sampleFromMemory stereo with a hole", stored, { { 0.5, nil, 0.5, 0.5 }, 22050, 2 },
        results(2 / 22050, 2, 22050, 16) },
    { "sampleFromMemory half a stereo frame", o.sampleFromMemory, { { 0.5, 0.5, 0.5 }, 22050, 2 }, nothing },
    { "sampleFromMemory 16 values in 6 channels", o.sampleFromMemory, { sixteen, 22050, 6 }, nothing },
    { "sampleFromMemory 0 channels", o.sampleFromMemory, { quad, 22050, 0 }, nothing },
    { "sampleFromMemory 9 channels", o.sampleFromMemory, { { 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 22050, 9 }, nothing },
    { "sampleFromMemory -2 channels", o.sampleFromMemory, { quad, 22050, -2 }, nothing },
    { "sampleFromMemory 2.5 channels", o.sampleFromMemory, { quad, 22050, 2.5 }, nothing },
    { "sampleFromMemory NaN channels", o.sampleFromMemory, { quad, 22050, NAN }, nothing },
    { "sampleFromMemory 2^32 + 2 channels", o.sampleFromMemory, { quad, 22050, 2 ^ 32 + 2 }, nothing },
    { "sampleFromMemory word channels", o.sampleFromMemory, { quad, 22050, "x" }, fails "bad argument #3" },
    { "sampleFromMemory table channels", o.sampleFromMemory, { quad, 22050, {} }, fails "bad argument #3" },
    { "sampleFromMemory the rate before the channels", o.sampleFromMemory, { quad, "x", "y" },
        fails "bad argument #2" },
    { "sampleFromMemory empty table, word channels", o.sampleFromMemory, { {}, 22050, "x" }, nothing },
}

-- Sound functions. Eight tracks (the default); long silent samples keep
-- the sounds playing while the rows run.
local longId = o.sampleFromMemory(long, 22050)
H.check("long sample stored", isId(longId))
H.run {
    { "soundActive with nothing playing", o.soundActive, {}, results(0) },
    { "soundPlay first track", o.soundPlay, { longId }, results(1) },
    { "soundPlay nil then a volume", o.soundPlay, { longId, nil, 0.5 }, results(2) },
    { "soundPlay numeric strings", o.soundPlay, { longId, "0.5", "0.5", "0", "2" }, results(3) },
    { "soundPlay words give defaults", o.soundPlay, { longId, "x", {}, true, "y" }, results(4) },
    { "soundPlay string id", o.soundPlay, { tostring(longId), 1, 1, 0, 1 }, results(5) },
    { "soundActive counts them", o.soundActive, {}, results(5) },
    { "soundPlay unknown sample", o.soundPlay, { 99999 }, nothing },
    { "soundPlay sample 0", o.soundPlay, { 0 }, nothing },
    { "soundPlay negative sample", o.soundPlay, { -1 }, nothing },
    { "soundPlay word id", o.soundPlay, { "x" }, fails "bad argument #1" },
    { "soundPlay without id", o.soundPlay, {}, fails "bad argument #1" },
    { "soundLoop next track", o.soundLoop, { longId, 1, 1, 0.001, 1 }, results(6) },
    { "soundLoop unknown sample", o.soundLoop, { 99999 }, nothing },
    { "soundLoop word id", o.soundLoop, { "x" }, fails "bad argument #1" },
    { "soundLoop unlimited values", o.soundLoop, { longId, INF, -INF, NAN, 1e300 }, results(7) },
    { "soundPlay last track", o.soundPlay, { longId }, results(8) },
    { "soundPlay with every track busy", o.soundPlay, { longId }, nothing },
    { "soundLoop with every track busy", o.soundLoop, { longId }, nothing },
    { "soundActive all eight", o.soundActive, {}, results(8) },

    { "soundUpdate one parameter", o.soundUpdate, { 1, 0.5 }, results(1) },
    { "soundUpdate all parameters", o.soundUpdate, { 2, 1, 1, 0, 1 }, results(1) },
    { "soundUpdate only the id", o.soundUpdate, { 3 }, results(1) },
    { "soundUpdate string id", o.soundUpdate, { "4", 0.1 }, results(1) },
    { "soundUpdate sound 0", o.soundUpdate, { 0, 0.5 }, nothing },
    { "soundUpdate above the track count", o.soundUpdate, { 9, 0.5 }, nothing },
    { "soundUpdate negative id", o.soundUpdate, { -1, 0.5 }, nothing },
    { "soundUpdate word id", o.soundUpdate, { "x" }, fails "bad argument #1" },
    { "soundUpdate without id", o.soundUpdate, {}, fails "bad argument #1" },

    { "soundPause a playing sound", o.soundPause, { 6 }, results(1) },
    { "soundPause it again", o.soundPause, { 6, 0 }, nothing },
    { "soundActive counts a paused sound", o.soundActive, {}, results(8) },
    { "soundUpdate a paused sound, for its resume", o.soundUpdate, { 6, 0.5, 0.5, 0, 1, 0.01 }, results(1) },
    { "soundResume it", o.soundResume, { 6, 0 }, results(1) },
    { "soundResume it again", o.soundResume, { 6 }, nothing },
    { "soundPause sound 0", o.soundPause, { 0 }, nothing },
    { "soundResume above the track count", o.soundResume, { 9 }, nothing },
    { "soundPause a fade that is not a number", o.soundPause, { 6, "x" }, results(1) },
    { "soundResume a negative fade", o.soundResume, { 6, -1 }, results(1) },
    { "soundPause nil", o.soundPause, args(nil), fails "bad argument #1" },
    { "soundResume word", o.soundResume, { "x" }, fails "bad argument #1" },
    { "soundPause all", o.soundPause, {}, nothing },
    { "soundActive counts every paused sound", o.soundActive, {}, results(8) },
    { "soundResume all", o.soundResume, {}, nothing },
    { "soundResume all again", o.soundResume, { }, nothing },

    { "soundStop a playing sound", o.soundStop, { 8 }, results(1) },
    { "soundStop it again", o.soundStop, { 8 }, nothing },
    { "soundUpdate a stopped sound", o.soundUpdate, { 8, 0.5 }, nothing },
    { "soundStop sound 0", o.soundStop, { 0 }, nothing },
    { "soundStop above the track count", o.soundStop, { 9 }, nothing },
    { "soundStop nil", o.soundStop, args(nil), fails "bad argument #1" },
    { "soundStop word", o.soundStop, { "x" }, fails "bad argument #1" },
    { "soundActive after one stop", o.soundActive, {}, results(7) },
    -- A freed track is handed out again.
    { "soundPlay reuses the freed track", o.soundPlay, { longId }, results(8) },
    { "soundStop all", o.soundStop, {}, nothing },
    { "soundActive after stopping all", o.soundActive, {}, results(0) },
    { "soundActive ignores arguments", o.soundActive, { "x" }, results(0) },
}

-- Destroying a sample stops its sounds.
H.check("two sounds of the long sample", o.soundPlay(longId) == 1 and o.soundLoop(longId) == 2)
H.run {
    { "soundActive two", o.soundActive, {}, results(2) },
    { "sampleDestroy a stored sample", o.sampleDestroy, { longId }, results(true) },
    { "its sounds are stopped", o.soundActive, {}, results(0) },
    { "sampleDestroy it again", o.sampleDestroy, { longId }, results(false) },
    { "sampleProperties of the destroyed", o.sampleProperties, { longId }, nothing },
    { "soundPlay of the destroyed", o.soundPlay, { longId }, nothing },
    { "sampleDestroy never issued", o.sampleDestroy, { 99999 }, results(false) },
    { "sampleDestroy 0", o.sampleDestroy, { 0 }, results(false) },
    { "sampleDestroy -1", o.sampleDestroy, { -1 }, results(false) },
    { "sampleDestroy word", o.sampleDestroy, { "x" }, fails "bad argument #1" },
    { "sampleDestroy nil", o.sampleDestroy, args(nil), fails "bad argument #1" },
}

-- A sound that has run out ends by itself.
local short = o.sampleFromMemory({ 0.1, 0.1, 0.1 }, 22050)
H.check("a short sound starts", o.soundPlay(short) == 1)
local ended = false
for _ = 1, 3000 do -- up to 30 s on a loaded or emulated machine
    if o.soundActive() == 0 then ended = true break end
    o.sleep(0.01)
end
H.check("a short sound ends by itself", ended)
H.run {
    { "soundUpdate an ended sound", o.soundUpdate, { 1 }, nothing },
    { "soundStop an ended sound", o.soundStop, { 1 }, nothing },
    { "soundHandle of a free track", o.soundHandle, { 1 }, nothing,
        lastError = "sound 1 is not playing" },
    { "soundHandle 0", o.soundHandle, { 0 }, nothing },
    { "soundHandle above the track count", o.soundHandle, { 9 }, nothing },
    { "soundHandle word", o.soundHandle, { "x" }, fails "bad argument #1" },
    { "soundHandle without id", o.soundHandle, {}, fails "bad argument #1" },
}

-- Handles: track + 2^32 * the count of the track's sounds; refused once
-- their sound has gone, while the id reaches whatever plays on the track.
local function handleOf(id)
    return H.one("a handle of sound " .. id, function(h)
        return type(h) == "number" and h >= 2 ^ 32 and h < 2 ^ 52 and h % 2 ^ 32 == id and
            (not math.type or math.type(h) == "integer")
    end)
end
H.check("a loop starts on track 1", o.soundLoop(short) == 1)
local first = o.soundHandle(1)
-- %.0f, not %d: Lua 5.1 formats %d through a C long, which has 32 bits on Windows.
local firstEnded = string.format("sound %.0f has ended", first)
H.run {
    { "soundHandle of a playing sound", o.soundHandle, { 1 }, handleOf(1) },
    { "soundHandle of its handle", o.soundHandle, { first }, results(first) },
    { "soundUpdate through the handle", o.soundUpdate, { first, 0.5 }, results(1) },
    { "soundUpdate through the handle as a string", o.soundUpdate, { tostring(first) }, results(1) },
    { "soundStop through the handle", o.soundStop, { first }, results(1) },
    { "soundStop through it again", o.soundStop, { first }, nothing, lastError = firstEnded },
    { "soundUpdate through a stopped sound's handle", o.soundUpdate, { first, 0.5 }, nothing,
        lastError = firstEnded },
    { "soundHandle of a stopped sound's handle", o.soundHandle, { first }, nothing,
        lastError = firstEnded },
}
H.check("the next loop takes track 1", o.soundLoop(short) == 1)
local second = o.soundHandle(1)
H.check("the next sound has a handle of its own", second ~= first and second % 2 ^ 32 == 1)
H.run {
    { "soundUpdate through the old handle", o.soundUpdate, { first, 0.5 }, nothing,
        lastError = firstEnded },
    { "soundStop through the old handle", o.soundStop, { first }, nothing, lastError = firstEnded },
    { "soundHandle of the old handle", o.soundHandle, { first }, nothing, lastError = firstEnded },
    { "the new sound plays on", o.soundActive, {}, results(1) },
    { "its handle is current", o.soundHandle, { second }, results(second), lastError = false },
    -- Counts that no sound can have, and handles of no track.
    { "soundStop count 2^20", o.soundStop, { 2 ^ 32 * 2 ^ 20 + 1 }, nothing,
        lastError = "no sound 4503599627370497: not a sound handle" },
    { "soundStop 2^53", o.soundStop, { 2 ^ 53 }, nothing,
        lastError = "no sound 9007199254740992: not a sound handle" },
    { "soundStop 2^32: id 0", o.soundStop, { 2 ^ 32 }, nothing,
        lastError = "no sound 4294967296: not a sound handle" },
    { "soundUpdate of a handle above the tracks", o.soundUpdate, { 2 ^ 32 + 9 }, nothing,
        lastError = "no sound 4294967305: not a sound handle" },
    { "soundPosition through the old handle", o.soundPosition, { first }, nothing,
        lastError = firstEnded },
    { "soundSeek through the old handle", o.soundSeek, { first, 0 }, nothing, lastError = firstEnded },
    { "soundPause through the old handle", o.soundPause, { first, 0 }, nothing, lastError = firstEnded },
    { "soundResume through the old handle", o.soundResume, { first, 0 }, nothing,
        lastError = firstEnded },
    { "soundPause through the current handle", o.soundPause, { second, 0 }, results(1) },
    { "soundResume through the current handle", o.soundResume, { second, 0 }, results(1) },
    { "soundSeek through the current handle", o.soundSeek, { second, 0 }, results(1) },
    { "the id reaches it", o.soundUpdate, { 1, 0.5 }, results(1) },
    { "soundStop through the id", o.soundStop, { 1 }, results(1) },
    { "soundHandle after it", o.soundHandle, { second }, nothing },
}

-- Files.
H.run {
    { "sampleFromFile a WAV", o.sampleFromFile, { stereoWav }, anId },
    { "sampleFromFile upper-case extension", o.sampleFromFile, { upperWav }, anId },
    { "sampleFromFile with a factor", o.sampleFromFile, { stereoWav, 0.5 }, anId },
    { "sampleFromFile numeric string factor", o.sampleFromFile, { stereoWav, "0.5" }, anId },
    { "sampleFromFile unlimited factor", o.sampleFromFile, { stereoWav, NAN }, anId },
    { "sampleFromFile factor nil", o.sampleFromFile, args(stereoWav, nil), fails "bad argument #2" },
    { "sampleFromFile factor word", o.sampleFromFile, { stereoWav, "x" }, fails "bad argument #2" },
    { "sampleFromFile factor table", o.sampleFromFile, { stereoWav, {} }, fails "bad argument #2" },
    { "sampleFromFile path ends at a zero byte", o.sampleFromFile, { stereoWav .. "\0.ogg" }, anId },
    { "sampleFromFile missing file", o.sampleFromFile, { tmpdir .. "/missing.wav" }, nothing },
    { "sampleFromFile extension without loader", o.sampleFromFile, { tmpdir .. "/x.xm" }, nothing },
    { "sampleFromFile without extension", o.sampleFromFile, { tmpdir .. "/noext" }, nothing },
    { "sampleFromFile empty path", o.sampleFromFile, { "" }, nothing },
    { "sampleFromFile a number as path", o.sampleFromFile, { 12 }, nothing },
    { "sampleFromFile table path", o.sampleFromFile, { {} }, fails "bad argument #1" },
    { "sampleFromFile without arguments", o.sampleFromFile, {}, fails "bad argument #1" },
    { "sampleFromFile long path", o.sampleFromFile, { string.rep("a", 100000) .. ".wav" }, nothing },
}
local fromFile = o.sampleFromFile(stereoWav)
H.run {
    { "sampleProperties of the WAV", o.sampleProperties, { fromFile }, results(8 / 11025, 2, 11025, 16) },
}
-- Headers the frame count cannot use are refused by the loader (never a
-- division by zero further on).
H.run {
    { "sampleFromFile of 0 channels", o.sampleFromFile, { noChannelWav }, nothing },
    { "sampleFromFile of 4 bits", o.sampleFromFile, { narrowWav }, nothing },
}

-- Streamed samples: sampleFromFile's third argument true. Six seconds of
-- stereo, longer than a stream keeps in memory, so it really streams, and
-- long enough that the sound played once below still plays through its
-- rows on a slow machine.
local patternFrames = {}
for i = 1, 132300 do
    local v = (i * 37) % 2000 + 1
    patternFrames[i] = u16(v) .. u16(65536 - v)
end
local longWav = writeWav("long.wav", 2, 22050, 16, table.concat(patternFrames))
local loadedLong = o.sampleFromFile(longWav)
local streamedLong = o.sampleFromFile(longWav, 1, true)
H.check("a streamed sample's id comes from the same counter", streamedLong == loadedLong + 1)
H.run {
    { "sampleProperties of a streamed sample", o.sampleProperties, { streamedLong },
        results(6, 2, 22050, 16) },
    { "sampleProperties of the loaded one", o.sampleProperties, { loadedLong }, results(6, 2, 22050, 16) },
    { "streamed with a factor", o.sampleFromFile, { longWav, 0.5, true }, anId },
    { "streamed missing file", o.sampleFromFile, { tmpdir .. "/missing.wav", 1, true }, nothing },
    { "streamed without loader", o.sampleFromFile, { tmpdir .. "/x.xyz", 1, true }, nothing },
    { "streamed factor nil", o.sampleFromFile, args(longWav, nil, true), fails "bad argument #2" },
    -- Only the boolean true streams; anything else loads, without an error.
    { "third argument false", o.sampleFromFile, { longWav, 1, false }, anId },
    { "third argument 1", o.sampleFromFile, { longWav, 1, 1 }, anId },
    { "third argument a string", o.sampleFromFile, { longWav, 1, "true" }, anId },
    { "third argument nil", o.sampleFromFile, args(longWav, 1, nil), anId },
}
o.soundStop()
local first = o.soundPlay(streamedLong, 0.5, 0.5)
local again = o.soundLoop(streamedLong, 0.5, 0.5, 0.001, 1.3) -- the same music twice at once
H.check("a streamed sample plays", first ~= nil)
H.check("and plays twice at once", again ~= nil and again ~= first)
H.run {
    { "both streamed sounds count", o.soundActive, {}, results(2) },
    { "soundUpdate a streamed sound", o.soundUpdate, { first, 0.2, 0.2, -0.001, 0.77 }, results(1) },
    { "soundStop a streamed sound", o.soundStop, { first }, results(1) },
    { "one left", o.soundActive, {}, results(1) },
}
o.sleep(0.1)
H.run {
    { "sampleDestroy while its sound plays", o.sampleDestroy, { streamedLong }, results(true) },
    { "its sound stopped", o.soundActive, {}, results(0) },
    { "soundStop on it", o.soundStop, { again }, nothing },
    { "sampleProperties after destroy", o.sampleProperties, { streamedLong }, nothing },
}
-- A streamed sound played once ends by itself.
local shortWav = writeWav("short.wav", 1, 22050, 16, string.rep(u16(3000), 2205))
local shortStreamed = o.sampleFromFile(shortWav, 1, true)
H.check("a short streamed sound starts", o.soundPlay(shortStreamed) ~= nil)
local shortEnded = false
for _ = 1, 3000 do
    if o.soundActive() == 0 then shortEnded = true break end
    o.sleep(0.01)
end
H.check("a short streamed sound ends by itself", shortEnded)

-- lastError: one row per way a call can fail, each naming its file, id
-- or count; a success clears it, and an argument error leaves it (the
-- harness checks every failing row for that).
local function writeBytes(name, bytes)
    local path = tmpdir .. "/" .. name
    local f = assert(io.open(path, "wb"))
    f:write(bytes)
    f:close()
    return path
end
local wavBytes = assert(io.open(stereoWav, "rb")):read("*a")
local textWav = writeBytes("text.wav", "not a sound, just words\n")
local cutWav = writeBytes("cut.wav", wavBytes:sub(1, 30)) -- ends inside the format chunk
local emptyWav = writeBytes("empty.wav", "")
-- Format tag 2 (Microsoft ADPCM): a WAV file this system does not decode.
local adpcmWav = writeBytes("adpcm.wav", wavBytes:sub(1, 20) .. u16(2) .. wavBytes:sub(23))
local wavAsOgg = writeBytes("wav.ogg", wavBytes)
local wavAsOga = writeBytes("wav.OGA", wavBytes)
local badFlac = writeBytes("bad.flac", "fLaC" .. string.rep("\255", 60))
local textOpus = writeBytes("text.opus", "not a sound, just words\n")
local textMp3 = writeBytes("text.mp3", "not a sound, just words\n")
-- Made by the build (tests/binding/CMakeLists.txt), or here.
local dirWav = tmpdir .. "/folder.wav"
H.execute("mkdir -p '" .. dirWav .. "'")
local goneWav = writeWav("gone.wav", 1, 22050, 16, string.rep(u16(0), 22050))
local gone = o.sampleFromFile(goneWav, 1, true)
os.remove(goneWav)
-- Not the latest sample when destroyed, so its id is never issued again.
local destroyed = o.sampleFromMemory({ 0.5 }, 22050)
local quiet = o.sampleFromMemory(long, 22050)
o.sampleDestroy(destroyed)
o.soundStop()
H.run {
    { "missing file", o.sampleFromFile, { tmpdir .. "/missing.wav" }, nothing,
        lastError = tmpdir .. "/missing.wav: No such file or directory" },
    { "missing file, streamed", o.sampleFromFile, { tmpdir .. "/missing.ogg", 1, true }, nothing,
        lastError = tmpdir .. "/missing.ogg: No such file or directory" },
    { "a directory", o.sampleFromFile, { dirWav }, nothing, lastError = dirWav .. ": Is a directory" },
    { "not a WAV file", o.sampleFromFile, { textWav }, nothing, lastError = textWav .. ": not a WAV file" },
    { "a WAV file cut in its header", o.sampleFromFile, { cutWav }, nothing,
        lastError = cutWav .. ": data truncated" },
    { "an empty WAV file", o.sampleFromFile, { emptyWav }, nothing,
        lastError = emptyWav .. ": data truncated" },
    { "ADPCM in a WAV file", o.sampleFromFile, { adpcmWav }, nothing,
        lastError = adpcmWav .. ": unsupported encoding" },
    { "ADPCM, streamed", o.sampleFromFile, { adpcmWav, 1, true }, nothing,
        lastError = adpcmWav .. ": unsupported encoding" },
    { "a WAV file named .ogg", o.sampleFromFile, { wavAsOgg }, nothing,
        lastError = wavAsOgg .. ": not an Ogg file" },
    { "a WAV file named .OGA", o.sampleFromFile, { wavAsOga }, nothing,
        lastError = wavAsOga .. ": not an Ogg file" },
    { "a damaged FLAC file", o.sampleFromFile, { badFlac }, nothing,
        lastError = badFlac .. ": not a FLAC file" },
    { "text named .opus", o.sampleFromFile, { textOpus }, nothing,
        lastError = textOpus .. ": not an Opus file" },
    { "text named .mp3", o.sampleFromFile, { textMp3, 1, true }, nothing,
        lastError = textMp3 .. ": not an MP3 file" },
    { "no loader", o.sampleFromFile, { tmpdir .. "/x.xm" }, nothing,
        lastError = tmpdir .. '/x.xm: no loader for the extension "xm"' },
    { "no extension", o.sampleFromFile, { "noext" }, nothing, lastError = "noext: no file extension" },
    { "a loaded file clears it", o.sampleFromFile, { stereoWav }, anId, lastError = false },
    { "argument error after a failure", o.sampleFromFile, { stereoWav, "x" }, fails "bad argument #2" },

    { "unknown sample", o.soundPlay, { 999999 }, nothing, lastError = "no sample 999999" },
    { "destroyed sample", o.soundLoop, { destroyed }, nothing, lastError = "no sample " .. destroyed },
    { "sampleDestroy of it", o.sampleDestroy, { destroyed }, results(false),
        lastError = "no sample " .. destroyed },
    { "sampleProperties of it", o.sampleProperties, { destroyed }, nothing,
        lastError = "no sample " .. destroyed },
    { "a negative sample id", o.sampleProperties, { -1 }, nothing, lastError = "no sample 4294967295" },
    { "a streamed file gone", o.soundPlay, { gone }, nothing,
        lastError = goneWav .. ": stream cannot be opened: No such file or directory" },
    { "sampleProperties clears it", o.sampleProperties, { quiet }, results(30, 1, 22050, 16),
        lastError = false },
    { "sound 0", o.soundStop, { 0 }, nothing, lastError = "no sound 0: sound ids are 1 to 8" },
    { "sound 9 of 8", o.soundUpdate, { 9 }, nothing, lastError = "no sound 9: sound ids are 1 to 8" },
    { "a sound not playing", o.soundUpdate, { 3, 1 }, nothing, lastError = "sound 3 is not playing" },
    { "soundStop with nil leaves it", o.soundStop, args(nil), fails "bad argument #1" },
    { "sampleFromMemory without a table", o.sampleFromMemory, { "x", 22050 }, nothing,
        lastError = "no table of frames" },
    { "sampleFromMemory without a rate", o.sampleFromMemory, { { 0.5 } }, nothing,
        lastError = "no sample rate" },
    { "sampleFromMemory of an empty table", o.sampleFromMemory, { {}, 22050 }, nothing,
        lastError = "the table holds no frames" },
    { "sampleFromMemory with 9 channels", o.sampleFromMemory, { { 0.5 }, 22050, 9 }, nothing,
        lastError = "a channel count must be a whole number from 1 to 8" },
    { "sampleFromMemory with half a frame", o.sampleFromMemory, { { 0.5, 0.5, 0.5 }, 22050, 2 }, nothing,
        lastError = "3 values do not fill whole frames of 2 channels" },
    { "sampleFromMemory clears it", o.sampleFromMemory, { { 0.5 }, 22050 }, anId, lastError = false },
    { "loaderAvailable false is an answer", o.loaderAvailable, { "xm" }, results(false),
        lastError = false },
}
-- Every track busy.
local streamedBusy = o.sampleFromFile(longWav, 1, true)
for _ = 1, 8 do o.soundLoop(quiet) end
H.run {
    { "no free track", o.soundPlay, { quiet }, nothing, lastError = "no free track: all 8 in use" },
    { "no free track, streamed", o.soundLoop, { streamedBusy }, nothing,
        lastError = "no free track: all 8 in use" },
    { "soundActive clears it", o.soundActive, {}, results(8), lastError = false },
    { "a seek outside the sound", o.soundSeek, { 6, -1 }, nothing,
        lastError = "seconds -1 outside sound 6's 0 to 30" },
    { "a seek within it clears it", o.soundSeek, { 6, 12.5 }, results(1), lastError = false },
    { "a seek past its length", o.soundSeek, { 6, 30.001 }, nothing,
        lastError = "seconds 30.001 outside sound 6's 0 to 30" },
    { "no position of sound 0", o.soundPosition, { 0 }, nothing,
        lastError = "no sound 0: sound ids are 1 to 8" },
    { "seconds are required", o.soundSeek, { 6 }, fails "bad argument #2" },
    { "a playing sound stops", o.soundStop, { 5 }, results(1), lastError = false },
    { "and is not playing then", o.soundStop, { 5 }, nothing, lastError = "sound 5 is not playing" },
    { "soundStop() clears it", o.soundStop, {}, nothing, lastError = false },
    { "volume with an argument error", o.volume, { 1, "x" }, fails "bad argument #2" },
    { "volume clears it", o.volume, { 1 }, nothing, lastError = false },
    { "lastError itself changes nothing", o.lastError, {}, results(nil), lastError = false },
}
o.sampleDestroy(quiet)
o.sampleDestroy(gone)
o.sampleDestroy(streamedBusy)
-- A streamed sound whose file goes while it plays: a seek opens the file
-- again and cannot, and says so (it used to say that the seconds lay
-- outside the sound).
local leavingWav = writeWav("leaving.wav", 1, 22050, 16, string.rep(u16(0), 22050))
local leaving = o.sampleFromFile(leavingWav, 1, true)
local leavingSound = o.soundLoop(leaving)
-- Windows removes no file that is open, and the playing sound has it open:
-- there the file stays, and these rows cannot be set up.
if os.remove(leavingWav) then
    H.run {
        { "a seek whose file has gone", o.soundSeek, { leavingSound, 0.5 }, nothing,
            lastError = leavingWav .. ": stream cannot be opened: No such file or directory" },
        { "outside the sound all the same", o.soundSeek, { leavingSound, 2 }, nothing,
            lastError = "seconds 2 outside sound " .. leavingSound .. "'s 0 to 1" },
        { "the sound plays on", o.soundStop, { leavingSound }, results(1), lastError = false },
    }
else
    H.skip("a seek whose file has gone: an open file cannot be removed here", 3)
end
o.sampleDestroy(leaving)
os.remove(leavingWav)

-- "destroy" then "create": a new device with fresh ids and volumes.
H.check("a sound plays before destroy", o.soundLoop(sec) ~= nil)
local streamedAgain = o.sampleFromFile(longWav, 1, true)
H.check("streams are open at destroy", o.soundLoop(streamedAgain) ~= nil and o.soundPlay(streamedAgain) ~= nil)
H.run {
    { "destroy", o.destroy, {}, nothing, lastError = false },
    { "soundActive after destroy", o.soundActive, {}, nothing, lastError = "no device" },
    { "sampleProperties after destroy", o.sampleProperties, { sec }, nothing },
    { "destroy twice", o.destroy, {}, nothing },
    { "create again", o.create, { 2, 44100, 512 }, results(true) },
    { "the new device has no samples", o.sampleProperties, { sec }, nothing },
    { "nothing plays on the new device", o.soundActive, {}, results(0) },
    { "ids start at 1 again", o.sampleFromMemory, { { 0.5 }, 44100 }, results(1) },
    -- Both tracks loop: a one-frame soundPlay would end by itself within a
    -- buffer and free its track before the checks below on a slow machine.
    { "the new device has its own track count", o.soundLoop, { 1 }, results(1) },
    { "second track", o.soundLoop, { 1 }, results(2) },
    { "no third track", o.soundPlay, { 1 }, nothing, lastError = "no free track: all 2 in use" },
    { "create while open keeps two tracks", o.create, {}, results(true) },
    { "still no third track", o.soundPlay, { 1 }, nothing },
}
o.destroy()

-- Track counts: 0 opens a device on which nothing can start; counts that
-- cannot be allocated (negative numbers) give false.
H.run {
    { "create with 0 tracks", o.create, { 0 }, results(true) },
    { "no sound on 0 tracks", function() return o.soundPlay(o.sampleFromMemory({ 0.5 }, 22050)) end,
        {}, nothing, lastError = "no free track: the device has no tracks" },
    { "no sound id on 0 tracks", o.soundStop, { 1 }, nothing, lastError = "no sound 1: no tracks" },
    { "destroy the empty device", o.destroy, {}, nothing },
    { "create with -1 tracks", o.create, { -1 }, results(false),
        lastError = "no device: 4294967295 tracks cannot be allocated" },
    { "no device then", o.soundStop, {}, nothing, lastError = "no device" },
    { "create with -1000 tracks", o.create, { -1000 }, results(false) },
    { "nothing open after that", o.soundActive, {}, nothing },
    { "create with words gives defaults", o.create, { "x", {}, true }, results(true) },
    { "eight tracks by default", o.soundActive, {}, results(0) },
}
o.destroy()

-- Ordinary rates and buffer sizes open.
for _, row in ipairs {
    { 8, 8000, 256 }, { 8, 11025, 512 }, { 8, 44100, 1024 }, { 8, 48000, 256 },
    { 8, 96000, 2048 }, { 8, "22050", "1024" }, { 8, 22050, 65536 },
} do
    local name = "create " .. table.concat(row, "/")
    H.check(name, o.create(unpack(row)) == true)
    H.check(name .. " runs", o.soundActive() == 0)
    o.destroy()
end

H.finish()
