-- The module without a device: loading, the table it registers, and what
-- every function does before "create" has succeeded. Run with no audio
-- server reachable, so that "create" itself fails.
local H = dofile(arg[0]:gsub("[^/]*$", "") .. "harness.lua")
local results, nothing, fails = H.results, H.nothing, H.fails

local NAMES = {
    "create", "destroy", "loaderAvailable", "volume", "sleep", "sampleFromFile", "sampleFromBytes",
    "sampleFromMemory", "sampleDestroy", "sampleProperties", "soundPlay", "soundLoop",
    "soundUpdate", "soundStop", "soundPause", "soundResume", "soundActive", "lastError", "soundPosition", "soundSeek",
    "soundHandle",
}

-- A table that stands under the name already is reused, not replaced.
local before = { keep = "me" }
ombrix = before
local m = require "ombrixRt"
H.check("require returns the global table", m == ombrix)
H.check("the existing table is reused", ombrix == before and before.keep == "me")
before.keep = nil

local count = 0
for k, v in pairs(ombrix) do
    count = count + 1
    H.check("entry " .. tostring(k) .. " is a function", type(v) == "function")
end
H.check("exactly the functions named", count == #NAMES, "found " .. count)
for _, name in ipairs(NAMES) do
    H.check("function " .. name .. " is there", type(ombrix[name]) == "function")
end

-- Loading once more sets the functions into the same table again.
ombrix.soundPlay = nil
package.loaded.ombrixRt = nil
local again = require "ombrixRt"
H.check("a second load reuses the table", again == before)
H.check("a second load sets the functions again", type(ombrix.soundPlay) == "function")

local o = ombrix
local NAN, INF = 0 / 0, math.huge
-- What lastError says after each call that needs the device.
local NODEV = "no device"

H.run {
    -- Nothing to destroy: no error, no result.
    { "destroy without a device", o.destroy, {}, nothing, lastError = false },
    { "destroy ignores its arguments", o.destroy, { 1, "x", {} }, nothing, lastError = false },

    -- Functions that need the device answer nothing, even to wrong arguments.
    { "volume without device", o.volume, { 0.5 }, nothing, lastError = NODEV },
    { "volume without device, bad arguments", o.volume, { "x", {} }, nothing, lastError = NODEV },
    { "volume without arguments", o.volume, {}, nothing, lastError = NODEV },
    { "sampleFromMemory without device", o.sampleFromMemory, { { 0.5 }, 22050 }, nothing, lastError = NODEV },
    { "sampleFromMemory without device, bad rate", o.sampleFromMemory, { { 0.5 }, "x" }, nothing, lastError = NODEV },
    { "sampleDestroy without device", o.sampleDestroy, { 1 }, nothing, lastError = NODEV },
    { "sampleDestroy without device, bad id", o.sampleDestroy, { {} }, nothing, lastError = NODEV },
    { "sampleProperties without device", o.sampleProperties, { 1 }, nothing, lastError = NODEV },
    { "sampleProperties without device, no id", o.sampleProperties, {}, nothing, lastError = NODEV },
    { "soundPlay without device", o.soundPlay, { 1 }, nothing, lastError = NODEV },
    { "soundPlay without device, bad id", o.soundPlay, { "x" }, nothing, lastError = NODEV },
    { "soundLoop without device", o.soundLoop, { 1, 1, 1, 0, 1 }, nothing, lastError = NODEV },
    { "soundLoop without device, bad id", o.soundLoop, { {} }, nothing, lastError = NODEV },
    { "soundUpdate without device", o.soundUpdate, { 1, 0.5 }, nothing, lastError = NODEV },
    { "soundUpdate without device, no id", o.soundUpdate, {}, nothing, lastError = NODEV },
    { "soundStop without device", o.soundStop, { 1 }, nothing, lastError = NODEV },
    { "soundStop without device, all", o.soundStop, {}, nothing, lastError = NODEV },
    { "soundStop without device, nil", o.soundStop, H.args(nil), nothing, lastError = NODEV },
    { "soundPause without device", o.soundPause, { 1, 0.1 }, nothing, lastError = NODEV },
    { "soundPause without device, all", o.soundPause, {}, nothing, lastError = NODEV },
    { "soundResume without device", o.soundResume, { 1 }, nothing, lastError = NODEV },
    { "soundResume without device, all", o.soundResume, {}, nothing, lastError = NODEV },
    { "soundActive without device", o.soundActive, {}, nothing, lastError = NODEV },
    { "soundPosition without device", o.soundPosition, { 1 }, nothing, lastError = NODEV },
    { "soundPosition without device, no id", o.soundPosition, {}, nothing, lastError = NODEV },
    { "soundSeek without device", o.soundSeek, { 1, 0 }, nothing, lastError = NODEV },
    { "soundSeek without device, no seconds", o.soundSeek, { 1 }, nothing, lastError = NODEV },
    { "soundHandle without device", o.soundHandle, { 1 }, nothing, lastError = NODEV },
    { "soundHandle without device, bad id", o.soundHandle, { "x" }, nothing, lastError = NODEV },

    -- The two file functions check their string before the device test.
    { "loaderAvailable without device", o.loaderAvailable, { "wav" }, nothing, lastError = NODEV },
    { "loaderAvailable takes a number as its string", o.loaderAvailable, { 12 }, nothing, lastError = NODEV },
    { "loaderAvailable with a table", o.loaderAvailable, { {} }, fails "bad argument #1" },
    { "loaderAvailable without argument", o.loaderAvailable, {}, fails "bad argument #1" },
    { "sampleFromFile without device", o.sampleFromFile, { "x.wav" }, nothing, lastError = NODEV },
    { "sampleFromFile without device, any factor", o.sampleFromFile, { "x.wav", {} }, nothing, lastError = NODEV },
    { "sampleFromFile with a table", o.sampleFromFile, { {} }, fails "bad argument #1" },
    { "sampleFromBytes without device", o.sampleFromBytes, { "RIFF", "wav", 1, true }, nothing, lastError = NODEV },
    { "sampleFromBytes without device, any volume", o.sampleFromBytes, { "RIFF", "wav", {} }, nothing,
        lastError = NODEV },
    { "sampleFromBytes checks its strings first", o.sampleFromBytes, { "RIFF" }, fails "bad argument #2" },
    { "sampleFromFile with nil", o.sampleFromFile, H.args(nil), fails "bad argument #1" },

    -- "sleep" needs no device; only its argument is required.
    { "sleep 0", o.sleep, { 0 }, nothing, lastError = false },
    { "sleep negative", o.sleep, { -5 }, nothing, lastError = false },
    { "sleep -inf", o.sleep, { -INF }, nothing, lastError = false },
    { "sleep NaN", o.sleep, { NAN }, nothing, lastError = false },
    { "sleep a numeric string", o.sleep, { "0.001" }, nothing, lastError = false },
    { "sleep without argument", o.sleep, {}, fails "bad argument #1" },
    { "sleep with a word", o.sleep, { "soon" }, fails "bad argument #1" },
    { "sleep with a table", o.sleep, { {} }, fails "bad argument #1" },
}

-- "create" with no audio server: false, and a later "create" tries again.
-- Refused values give false without asking the library at all.
H.run {
    { "create without a server", o.create, {}, results(false) },
    { "nothing opened", o.soundActive, {}, nothing, lastError = NODEV },
    { "a later create tries again", o.create, { 8, 22050, 1024 }, results(false) },
    { "create refuses rate 7999", o.create, { 8, 7999 }, results(false) },
    { "create refuses rate 384001", o.create, { 8, 384001 }, results(false) },
    { "create refuses buffer 65537", o.create, { 8, 22050, 65537 }, results(false) },
}

-- The messages, seen from a child interpreter's output. A shell started
-- from a process with the thread sanitizer preloaded crashes, so that
-- build skips them (OMBRIX_NO_CHILD).
if os.getenv("OMBRIX_NO_CHILD") then
    H.skip("messages of a failed create", 1 + 3 * 6)
else
    local out, exited = H.child([[
        require "ombrixRt"
        io.stdout:write("first=", tostring(ombrix.create()), "\n")
        io.stdout:write("active=", select("#", ombrix.soundActive()), "\n")
        io.stdout:write("second=", tostring(ombrix.create(8, 22050, 1024)), "\n")
    ]])
    H.check("child without server exits cleanly", exited, out)
    H.check("create answers false", out:find("first=false", 1, true) ~= nil, out)
    H.check("soundActive answers nothing then", out:find("active=0", 1, true) ~= nil, out)
    H.check("a later create tries again", out:find("second=false", 1, true) ~= nil, out)
    local _, messages = out:gsub("DeviceAudioRt ERROR: No audio devices found!\n", "")
    H.check("one message per failed create", messages == 2, out)

    -- Arguments the device refuses before it touches the audio library:
    -- one line in the system's form, false, nothing opened.
    local refused = {
        { "rate below 8000", "8, 7999", "DeviceAudioRt ERROR: sample rate 7999" },
        { "rate 0", "8, 0", "DeviceAudioRt ERROR: sample rate 0" },
        { "rate above 384000", "8, 384001", "DeviceAudioRt ERROR: sample rate 384001" },
        { "negative rate", "8, -1", "DeviceAudioRt ERROR: sample rate 4294967295" },
        { "buffer above 65536", "8, 22050, 65537", "DeviceAudioRt ERROR: buffer size 65537" },
        { "buffer 2^30", "8, 22050, 2^30", "DeviceAudioRt ERROR: buffer size 1073741824" },
    }
    for _, row in ipairs(refused) do
        local text = H.child("require 'ombrixRt' io.stdout:write('got=', tostring(ombrix.create(" ..
            row[2] .. ")), '\\n')")
        H.check("create refuses " .. row[1], text:find("got=false", 1, true) ~= nil, text)
        H.check("create names " .. row[1], text:find(row[3], 1, true) ~= nil, text)
        H.check("no device search for " .. row[1],
            text:find("No audio devices found", 1, true) == nil, text)
    end
end

H.finish()
