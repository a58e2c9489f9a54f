-- Hostile arguments for every function: wrong types, nil, NaN,
-- infinities, huge and negative numbers, strings with zero bytes, empty
-- and very long strings, sparse, huge and odd tables. Every call must give
-- what the interface says (a result, nothing, or the standard argument
-- error naming the right position), never bring the interpreter down, and
-- leave the device working: a looping sound started before all of it is
-- still playing after it. lastError after each call: untouched by an
-- argument error, a message after a failure, nil after a success. Run
-- inside with-pulse.sh (a device must open).
local H = dofile(arg[0]:gsub("[^/]*$", "") .. "harness.lua")
require "ombrixRt"
local o = ombrix
local unpack = unpack or table.unpack -- a global in 5.1 and LuaJIT only

local nan, inf = 0 / 0, math.huge
local longString = string.rep("x", 1000000)
local hugeTable = {}
for i = 1, 1000000 do hugeTable[i] = ((i % 200) - 100) / 100 end
local sparse = { 0.5 }
sparse[1000000] = 1
local odd = setmetatable({ 0.1, "0.2", "a\0b", {}, true, nan, inf, -inf, 1e308 }, {
    __len = function() error("metamethods are not consulted") end,
    __index = function() error("metamethods are not consulted") end,
})

-- Each hostile value with a name for the report. 1.5 truncates to id 1,
-- and 2^32 + 1 is the handle of the first sound on track 1: both hit id 1
-- and nothing else.
local HOSTILE = {
    { "nil", nil }, { "true", true }, { "false", false },
    { "0", 0 }, { "-1", -1 }, { "1.5", 1.5 }, { "-0.0", -0.0 },
    { "NaN", nan }, { "inf", inf }, { "-inf", -inf },
    { "2^31", 2 ^ 31 }, { "2^32", 2 ^ 32 }, { "2^32+1", 2 ^ 32 + 1 }, { "2^53", 2 ^ 53 },
    { "-2^63", -2 ^ 63 }, { "1e308", 1e308 }, { "-1e308", -1e308 }, { "5e-324", 5e-324 },
    { "empty string", "" }, { "word", "abc" }, { "numeric string", "1.5" },
    { "hex string", "0x10" }, { "spaced number", " 2 " }, { "zero byte", "a\0b" },
    { "number then zero byte", "1\0" }, { "long string", longString },
    { "empty table", {} }, { "small table", { 1, 2, 3 } }, { "sparse table", sparse },
    { "huge table", hugeTable }, { "table with metatable", odd },
    { "function", print }, { "coroutine", coroutine.create(function() end) },
    { "userdata", io.stdout },
}

-- What lua_isnumber says: a number, or a string that converts to one.
local function isNumber(v)
    return type(v) == "number" or (type(v) == "string" and tonumber(v) ~= nil)
end
local function isString(v) return type(v) == "string" or type(v) == "number" end

local function pack(...) return { n = select("#", ...), ... } end

local tried = 0

-- What lastError must say after a call that did not raise: failed(r) is
-- true for results that mean the call could not do what was asked (then a
-- message, or exactly `message` when given), false for a success (then
-- nil). Set per function below; nil checks only that it is nil or a
-- string.
local lastErrorRule = { failed = nil, message = nil }

local function checkLastError(name, r, raised, before)
    local after = o.lastError()
    if raised then
        if after ~= before then
            H.fail(name, "an argument error changed lastError to " .. tostring(after))
        end
        return
    end
    if after ~= nil and (type(after) ~= "string" or after == "") then
        H.fail(name, "lastError gave " .. tostring(after))
    elseif lastErrorRule.failed then
        local failed = lastErrorRule.failed(r)
        if failed and after == nil then
            H.fail(name, "a failure left lastError nil")
        elseif not failed and after ~= nil then
            H.fail(name, "a success left lastError " .. after)
        elseif failed and lastErrorRule.message and after ~= lastErrorRule.message then
            H.fail(name, "lastError " .. after .. ", expected " .. lastErrorRule.message)
        end
    end
end

-- Calls fn with args (holes kept) and checks the outcome: when errorAt is
-- a position, the standard argument error for it; else results accepted
-- by resultOk. Then lastError, as lastErrorRule says. Returns the results
-- (none when the call raised).
local function expect(name, fn, args, errorAt, resultOk)
    tried = tried + 1
    -- A message the call must leave in place if it raises (soundStop(0)
    -- fails with a device and without one, and changes nothing).
    o.soundStop(0)
    local before = o.lastError()
    local r = pack(pcall(fn, unpack(args, 1, args.n)))
    local ok = table.remove(r, 1)
    r.n = r.n - 1
    checkLastError(name, ok and r or { n = 0 }, not ok, before)
    if errorAt then
        local want = "bad argument #" .. errorAt
        if ok then
            H.fail(name, "expected '" .. want .. "', got " .. r.n .. " results")
        elseif not string.find(tostring(r[1]), want, 1, true) then
            H.fail(name, "error " .. tostring(r[1]) .. " is not '" .. want .. "'")
        else
            H.ok(name)
        end
    elseif not ok then
        H.fail(name, "unexpected error " .. tostring(r[1]))
    elseif not resultOk(r) then
        local shown = {}
        for i = 1, r.n do shown[i] = tostring(r[i]) end
        H.fail(name, "unexpected results (" .. table.concat(shown, ", ") .. ")")
    else
        H.ok(name)
    end
    if not ok then return { n = 0 } end
    return r
end

local function nothing(r) return r.n == 0 end
local function boolean(r) return r.n == 1 and type(r[1]) == "boolean" end
local function count(r) return r.n == 1 and type(r[1]) == "number" and r[1] >= 0 and r[1] % 1 == 0 end
local function idOrNothing(r) return r.n == 0 or (count(r) and r[1] >= 1 and r[1] < 2 ^ 32) end
local function handleOrNothing(r)
    return r.n == 0 or (count(r) and r[1] >= 2 ^ 32 and r[1] < 2 ^ 52)
end
local function oneOrNothing(r) return r.n == 0 or (r.n == 1 and r[1] == 1) end
local function position(r)
    return r.n == 0 or (r.n == 2 and type(r[1]) == "number" and r[1] >= 0 and type(r[2]) == "boolean")
end
local function properties(r)
    return r.n == 0 or (r.n == 4 and type(r[1]) == "number" and count({ n = 1, r[2] }) and
        count({ n = 1, r[3] }) and count({ n = 1, r[4] }))
end
-- Which results are failures, for lastError.
local function never() return false end
local function always() return true end
local function empty(r) return r.n == 0 end
local function isFalse(r) return r[1] == false end

-- ---- a device, filler sounds, and the reference tone ----

H.check("create opens a device", o.create(8, 22050, 512) == true)
local tone = {}
for i = 1, 2205 do tone[i] = 0.3 * math.sin(2 * math.pi * 441 * (i - 1) / 22050) end
-- Ids 1 to 7 are taken at the start. Hostile numbers reach ids 1, 2 and
-- 16 (1.5 and 2^32 + 1 wrap to 1, " 2 " reads as 2, "0x10" as 16); id 3
-- is the filler the calls use and id 7 the reference, which none reach.
local samples = {}
for i = 1, 7 do samples[i] = o.sampleFromMemory(tone, 22050) end
H.check("seven samples stored", samples[7] == 7, "got " .. tostring(samples[7]))
local sounds = {}
for i = 1, 7 do sounds[i] = o.soundLoop(samples[i], 0.1, 0.1) end
local reference = sounds[7]
H.check("reference tone loops on track 7", reference == 7, "got " .. tostring(reference))
local filler = samples[3]
local victim = sounds[3] -- the sound "soundUpdate" bends

local function referencePlays()
    return o.soundUpdate(reference, 0.1, 0.1, 0, 1) == 1
end

-- Frees the one spare track, whatever a hostile call left on it.
local function tidy() o.soundStop(8) end

-- ---- argument kinds of each function (device open) ----

-- kind: "opt" never raises; "number"/"integer" raise unless lua_isnumber;
-- "string" raises unless a string or a number.
local function suitable(kind, v)
    if kind == "opt" then return true end
    if kind == "string" then return isString(v) end
    return isNumber(v)
end

-- A WAV file of 4 mono 16-bit frames, as bytes, for "sampleFromBytes"; its
-- samples are destroyed at once, so that they take no id a hostile number
-- reaches.
local function u16(v) return string.char(v % 256, math.floor(v / 256) % 256) end
local function u32(v) return u16(v % 65536) .. u16(math.floor(v / 65536)) end
local tinyWav = "RIFF" .. u32(44) .. "WAVEfmt " .. u32(16) .. u16(1) .. u16(1) .. u32(22050) ..
    u32(44100) .. u16(2) .. u16(16) .. "data" .. u32(8) .. string.rep(u16(1000), 4)
local function sampleFromBytes(...)
    local id = o.sampleFromBytes(...)
    if id then o.sampleDestroy(id) end
    return id
end

-- For each function: the kinds of its positions, the valid arguments a
-- hostile value stands among, and what a successful call gives.
-- The last column: which of its results are failures (lastError).
local FUNCTIONS = {
    { "create", o.create, { "opt", "opt", "opt", "opt" }, { 8, 22050, 512 }, boolean, isFalse },
    { "loaderAvailable", o.loaderAvailable, { "string" }, { "wav" }, boolean, never },
    { "volume", o.volume, { "number", "number", "opt" }, { 1, 1, 0 }, nothing, never },
    { "sampleFromFile", o.sampleFromFile, { "string", "number", "opt" }, { "/nonexistent.wav", 1, true },
        idOrNothing, empty },
    { "sampleDestroy", o.sampleDestroy, { "integer" }, { 100 }, boolean, isFalse },
    { "sampleProperties", o.sampleProperties, { "integer" }, { filler }, properties, empty },
    -- The last "opt" of each sound function, and of "volume", is a time.
    { "soundPlay", o.soundPlay, { "integer", "opt", "opt", "opt", "opt", "opt" }, { filler, 0.1, 0.1, 0, 1, 0 },
        idOrNothing, empty },
    { "soundLoop", o.soundLoop, { "integer", "opt", "opt", "opt", "opt", "opt" }, { filler, 0.1, 0.1, 0, 1, 0 },
        idOrNothing, empty },
    { "soundUpdate", o.soundUpdate, { "integer", "opt", "opt", "opt", "opt", "opt" }, { victim, 0.1, 0.1, 0, 1, 0 },
        oneOrNothing, empty },
    { "soundStop", o.soundStop, { "integer", "opt" }, { 100, 0 }, oneOrNothing, empty },
    -- The victim is paused before each hostile resume and resumed after
    -- each hostile pause (below).
    { "soundPause", o.soundPause, { "integer", "opt" }, { victim, 0 }, oneOrNothing, empty },
    { "soundResume", o.soundResume, { "integer", "opt" }, { victim, 0 }, oneOrNothing, empty },
    { "soundActive", o.soundActive, { "opt" }, { 0 }, count, never },
    { "lastError", o.lastError, { "opt" }, { 0 }, function(r) return r.n == 1 end, nil },
    { "soundPosition", o.soundPosition, { "integer" }, { victim }, position, empty },
    { "soundSeek", o.soundSeek, { "integer", "number" }, { victim, 0.01 }, oneOrNothing, empty },
    { "soundHandle", o.soundHandle, { "integer" }, { victim }, handleOrNothing, empty },
}

for _, f in ipairs(FUNCTIONS) do
    local fname, fn, kinds, valid, resultOk = f[1], f[2], f[3], f[4], f[5]
    lastErrorRule = { failed = f[6] }
    for pos = 1, #kinds do
        for _, h in ipairs(HOSTILE) do
            local args = { n = #kinds }
            for i = 1, #kinds do args[i] = valid[i] end
            args[pos] = h[2]
            local errorAt = nil
            if not suitable(kinds[pos], h[2]) then errorAt = pos end
            if fname == "soundResume" then o.soundPause(victim, 0) end
            -- "volume" reads argument 2 before argument 1.
            local r = expect(fname .. " #" .. pos .. " " .. h[1], fn, args, errorAt, resultOk)
            if fname == "volume" then o.volume(1) end
            -- Hostile pitches and offsets are mixed for a moment before the
            -- sound goes again.
            if (fname == "soundPlay" or fname == "soundLoop") and r.n == 1 then
                o.sleep(0.01)
                o.soundStop(r[1])
            end
            if fname == "soundUpdate" and r.n == 1 then o.sleep(0.01) end
            o.soundResume(victim, 0)
        end
        o.soundUpdate(victim, 0.1, 0.1, 0, 1)
        tidy()
        o.soundResume() -- whatever a hostile id paused
    end
end

-- Single-argument forms with their own rules.
for _, h in ipairs(HOSTILE) do
    local v = h[2]
    lastErrorRule = { failed = never }
    expect("volume(x) " .. h[1], o.volume, pack(v), not isNumber(v) and 1 or nil, nothing)
    o.volume(1)
    expect("soundActive(x) " .. h[1], o.soundActive, pack(v), nil, count)
    -- A path cut at its first zero byte, like every string the functions pass on.
    lastErrorRule = { failed = empty }
    expect("sampleFromFile(x) " .. h[1], o.sampleFromFile, pack(v), not isString(v) and 1 or nil, idOrNothing)
    -- Non-positive and NaN sleeps return at once; big ones would sleep for real.
    lastErrorRule = { failed = never }
    if not (isNumber(v) and tonumber(v) > 0.001) then
        expect("sleep " .. h[1], o.sleep, pack(v), not isNumber(v) and 1 or nil, nothing)
    end
end

-- The frames of a table as "sampleFromMemory" counts them: its largest
-- positive whole-number key, found by a raw walk (no metamethods).
local function frames(t)
    local n = 0
    for k in next, t do
        if type(k) == "number" and k > n and k == math.floor(k) then n = k end
    end
    return n
end

-- "sampleFromMemory": only a table with frames makes the rate required;
-- anything else returns nothing, whatever the rate.
local RATES = { { "22050", 22050 } }
for _, h in ipairs(HOSTILE) do RATES[#RATES + 1] = h end
lastErrorRule = { failed = empty }
for _, h in ipairs(HOSTILE) do
    local v = h[2]
    local nonEmpty = type(v) == "table" and frames(v) > 0
    for _, rate in ipairs(RATES) do
        local want = (nonEmpty and not isNumber(rate[2])) and 2 or nil
        local r = expect("sampleFromMemory(" .. h[1] .. ", " .. rate[1] .. ")", o.sampleFromMemory,
            pack(v, rate[2]), want, nonEmpty and idOrNothing or nothing)
        if r.n == 1 then o.sampleDestroy(r[1]) end
    end
    expect("sampleFromMemory(" .. h[1] .. ")", o.sampleFromMemory, pack(v), nil, nothing)
end

-- Argument 3 of "sampleFromMemory", the channel count: once the table has
-- entries (and the rate is good) nil means one and anything that is not a
-- number raises; a number stores the table only when it is a whole count
-- from 1 to 8 whose frames the entries fill.
local function fits(channels, entries)
    if channels == nil then return true end
    local c = tonumber(channels)
    return c >= 1 and c <= 8 and c == math.floor(c) and entries % c == 0
end
local TABLES = { { "4 entries", { 0.1, 0.2, 0.3, 0.4 } }, { "table with metatable", odd },
    { "huge table", hugeTable }, { "empty table", {} } }
for _, t in ipairs(TABLES) do
    local entries = frames(t[2])
    for _, h in ipairs(HOSTILE) do
        local v = h[2]
        local raises = entries > 0 and v ~= nil and not isNumber(v)
        local stores = entries > 0 and not raises and fits(v, entries)
        local r = expect("sampleFromMemory(" .. t[1] .. ", 22050, " .. h[1] .. ")", o.sampleFromMemory,
            pack(t[2], 22050, v), raises and 3 or nil,
            function(res) if stores then return idOrNothing(res) and res.n == 1 end return res.n == 0 end)
        if r.n == 1 then o.sampleDestroy(r[1]) end
    end
end

-- Files that are not what their names say.
local dir = H.tmpname()
os.remove(dir)
H.execute("mkdir -p '" .. dir .. "/dir.wav' '" .. dir .. "/dir.ogg' && ln -s /dev/zero '" .. dir ..
    "/zero.wav' && ln -s /dev/zero '" .. dir .. "/zero.ogg' && ln -s /dev/urandom '" .. dir ..
    "/random.ogg' && : > '" .. dir .. "/empty.wav' && : > '" .. dir .. "/empty.ogg'")
for _, name in ipairs({ "dir.wav", "dir.ogg", "zero.wav", "zero.ogg", "random.ogg", "empty.wav", "empty.ogg",
    "dir.wav/", "zero.wav\0.ogg", ".wav", "." }) do
    expect("sampleFromFile " .. name, o.sampleFromFile, pack(dir .. "/" .. name), nil, nothing)
    expect("sampleFromFile streamed " .. name, o.sampleFromFile, pack(dir .. "/" .. name, 1, true), nil,
        nothing)
end
H.execute("rm -rf '" .. dir .. "'")

-- Extensions are cut at the zero byte too: "wav\0x" asks for "wav".
H.check("loaderAvailable cuts at the zero byte", o.loaderAvailable("wav\0x") == true)
H.check("loaderAvailable of a long string", o.loaderAvailable(longString) == false)

H.check("the reference tone still plays", referencePlays())
H.check("a new sound still starts", o.soundPlay(filler, 0.1, 0.1) ~= nil)

-- ---- no device: "destroy" takes any arguments, then only the string
-- readers of the file functions and "sleep" raise ----

lastErrorRule = { failed = never }
expect("destroy with hostile arguments", o.destroy, pack(nan, {}, "x\0"), nil, nothing)
for _, f in ipairs(FUNCTIONS) do
    local fname, fn, kinds, valid = f[1], f[2], f[3], f[4]
    lastErrorRule = { failed = always, message = "no device" }
    if fname == "lastError" then lastErrorRule = { failed = always } end
    if fname ~= "create" then
        for pos = 1, #kinds do
            for _, h in ipairs(HOSTILE) do
                local args = { n = #kinds }
                for i = 1, #kinds do args[i] = valid[i] end
                args[pos] = h[2]
                local errorAt = nil
                if pos == 1 and (fname == "sampleFromFile" or fname == "loaderAvailable") and
                    not isString(h[2]) then
                    errorAt = 1
                end
                expect("no device: " .. fname .. " #" .. pos .. " " .. h[1], fn, args, errorAt,
                    fname == "lastError" and f[5] or nothing)
            end
        end
    end
end
lastErrorRule = { failed = never }
expect("destroy without a device", o.destroy, pack(), nil, nothing)
lastErrorRule = { failed = isFalse }

-- ---- "create" with hostile values and no device: a boolean each time;
-- a device that did open is closed again. A string in the fourth place
-- names a WAV file to render into (removed again); any other value there
-- plays as without it ----

for pos = 1, 4 do
    for _, h in ipairs(HOSTILE) do
        local args = { n = 4, 8, 22050, 512 }
        args[pos] = h[2]
        local r = expect("create #" .. pos .. " " .. h[1], o.create, args, nil, boolean)
        if r[1] == true then
            o.destroy()
            if pos == 4 and type(h[2]) == "string" then os.remove(h[2]) end
        end
    end
end

-- And the device opens again afterwards.
H.check("create after all of it", o.create() == true)
H.check("a sound plays on the new device", o.soundPlay(o.sampleFromMemory(tone, 22050)) == 1)
o.destroy()

io.stderr:write(string.format("hostile_args: %d hostile calls\n", tried))
H.finish()
