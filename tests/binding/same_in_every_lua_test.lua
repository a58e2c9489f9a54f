-- The calls whose answers used to depend on the Lua running them answer the
-- same in 5.1, LuaJIT, 5.2, 5.3 and 5.4: ids and counts with a fraction or
-- in a string are truncated as 5.1 truncates them (5.3 and 5.4 would refuse
-- 1.5); ids, counts and flags come back as integers, durations as floats;
-- a table with holes has the frames up to its largest key, wherever the
-- length operator of each Lua would stop. Runs inside with-pulse.sh.
local H = dofile(arg[0]:gsub("[^/]*$", "") .. "harness.lua")
require "ombrixRt"
local o = ombrix
local unpack = unpack or table.unpack -- a global in 5.1 and LuaJIT only

local function pack(...) return { n = select("#", ...), ... } end

-- "i": an integer, printed without a fraction in every Lua (and of the
-- integer subtype where there is one); "f": a float where there is one.
local function kindOk(kind, v)
    if type(v) ~= "number" then return false end
    if kind == "i" then
        return tostring(v) == string.format("%d", v) and (not math.type or math.type(v) == "integer")
    end
    return not math.type or math.type(v) == "float"
end

local function describe(r)
    local parts = {}
    for i = 1, r.n do
        local v = r[i]
        parts[i] = tostring(v) .. (math.type and type(v) == "number" and " (" .. math.type(v) .. ")" or "")
    end
    return "(" .. table.concat(parts, ", ") .. ")"
end

-- Rows: name, function, arguments, the results (or the text of the error
-- expected) and their kinds. Each row runs once, in order: later rows see
-- what earlier ones started or removed.
local function run(rows)
    for _, row in ipairs(rows) do
        local name, fn, args, want, kinds = row[1], row[2], row[3], row[4], row[5] or ""
        local r = pack(pcall(fn, unpack(args, 1, args.n or #args)))
        local ok = table.remove(r, 1)
        r.n = r.n - 1
        local got = ok and describe(r) or "the error " .. tostring(r[1])
        if type(want) == "string" then
            H.check(name, not ok and tostring(r[1]):find(want, 1, true) ~= nil,
                "expected an error with " .. want .. ", got " .. got)
        else
            local good = ok and r.n == want.n
            for i = 1, want.n do
                good = good and r[i] == want[i] and (kinds == "" or kindOk(kinds:sub(i, i), r[i]))
            end
            H.check(name, good, "expected " .. describe(want) .. " of kinds '" .. kinds .. "', got " .. got)
        end
    end
end

local R = pack

-- A float track count: two tracks.
H.check("create with 2.5 tracks and a rate of \"22050.9\"", o.create(2.5, "22050.9", 1024.5) == true)

local long = {}
for i = 1, 5 * 22050 do long[i] = 0 end
local holesMiddle = { 0.5, nil, 0.25 }
local holeMade = { 0.5, 0.5, 0.5 }
holeMade[2] = nil
local keysOneAndFour = {}
keysOneAndFour[1] = 0.5
keysOneAndFour[4] = 0.5

run {
    { "a sample id is an integer", o.sampleFromMemory, { long, 22050 }, R(1), "i" },
    { "a rate of 22050.9 is stored as 22050", o.sampleFromMemory, { { 0.5, 0.5 }, 22050.9 }, R(2), "i" },
    { "a rate of \"8000.5\" is stored as 8000", o.sampleFromMemory, { { 0.5 }, "8000.5" }, R(3), "i" },
    { "a constructor with a hole", o.sampleFromMemory, { holesMiddle, 22050 }, R(4), "i" },
    { "a hole made by assigning nil", o.sampleFromMemory, { holeMade, 22050 }, R(5), "i" },
    { "keys 1 and 4 only", o.sampleFromMemory, { keysOneAndFour, 22050 }, R(6), "i" },

    { "sample id 1.5 names sample 1", o.sampleProperties, { 1.5 }, R(5, 1, 22050, 16), "fiii" },
    { "sample id \"2\" names sample 2", o.sampleProperties, { "2" }, R(2 / 22050, 1, 22050, 16), "fiii" },
    { "sample id \"3.7\" names sample 3", o.sampleProperties, { "3.7" }, R(1 / 8000, 1, 8000, 16), "fiii" },
    { "sample id -0.5 is id 0", o.sampleProperties, { -0.5 }, R() },
    { "three frames in the constructor with a hole", o.sampleProperties, { 4 }, R(3 / 22050, 1, 22050, 16), "fiii" },
    { "three frames after assigning nil", o.sampleProperties, { 5 }, R(3 / 22050, 1, 22050, 16), "fiii" },
    { "four frames for keys 1 and 4", o.sampleProperties, { 6 }, R(4 / 22050, 1, 22050, 16), "fiii" },

    { "soundPlay of sample 1.9 on track 1", o.soundPlay, { 1.9 }, R(1), "i" },
    { "soundLoop of sample \"1\" on track 2", o.soundLoop, { "1" }, R(2), "i" },
    { "no third track of 2.5", o.soundPlay, { 1 }, R() },
    { "soundActive counts an integer", o.soundActive, {}, R(2), "i" },
    { "soundUpdate of sound 1.5", o.soundUpdate, { 1.5, 0.5 }, R(1), "i" },
    { "soundUpdate of sound \"2.5\"", o.soundUpdate, { "2.5" }, R(1), "i" },
    { "soundStop of sound 2.99", o.soundStop, { 2.99 }, R(1), "i" },
    { "soundStop of sound \"1\"", o.soundStop, { "1" }, R(1), "i" },
    { "nothing plays after that", o.soundActive, {}, R(0), "i" },
    { "sampleDestroy of sample \"6.5\"", o.sampleDestroy, { "6.5" }, R(true) },
    { "sampleDestroy of sample 6 again", o.sampleDestroy, { 6 }, R(false) },
    { "a string that is no number is still refused", o.sampleDestroy, { "6.5x" }, "bad argument #1" },
}
o.destroy()
H.finish()
