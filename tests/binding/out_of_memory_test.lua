-- Memory running out inside a call becomes a Lua error with a message; the
-- script and the device go on. Run under an address-space limit well below
-- the gigabyte the table below asks for.
local H = dofile(arg[0]:gsub("[^/]*$", "") .. "harness.lua")

-- A table whose length operator says 2^29 or more while it holds a few
-- dozen entries: the raw border search follows a doubling chain of keys.
local function sparseTable()
    if jit then
        local t = require "table.new"(15, 64)
        for i = 1, 15 do t[i] = 0 end
        for k = 0, 25 do t[16 * 2 ^ k] = 0.5 end
        return t
    end
    -- Lua 5.1: array part of 14 from the constructor, the chain in a hash
    -- part sized by the constructor too, so that no rehash moves it.
    local parts = { "return {" .. string.rep("0, ", 14) }
    for k = 0, 26 do parts[#parts + 1] = string.format("[%d] = 0.5, ", 15 * 2 ^ k) end
    return assert(loadstring(table.concat(parts) .. "}"))()
end

require "ombrixRt"
local o = ombrix
H.check("create", o.create(8, 22050, 1024) == true)
local tone = {}
for i = 1, 2205 do tone[i] = (i % 50 < 25) and 0.5 or -0.5 end
local loop = o.sampleFromMemory(tone, 22050)
H.check("a sound loops before", o.soundLoop(loop) == 1)

local huge = sparseTable()
H.check("the table claims a huge length", #huge >= 2 ^ 29, tostring(#huge))
local ok, err = pcall(o.sampleFromMemory, huge, 22050)
H.check("the allocation failure is a Lua error", not ok, tostring(err))
H.check("its message names the function", tostring(err):find("ombrix.sampleFromMemory: ", 1, true) ~= nil,
    tostring(err))
H.check("its message says what failed", tostring(err):find("alloc", 1, true) ~= nil, tostring(err))
huge = nil
collectgarbage()

-- Everything still works.
H.check("the loop still plays", o.soundActive() == 1)
local later = o.sampleFromMemory({ 0.5, 0.5 }, 22050)
H.check("a later sample is stored with the next id", later == loop + 1, tostring(later))
H.check("a later sound starts", o.soundPlay(later) ~= nil)
H.check("the failed call stored nothing", select("#", o.sampleProperties(loop + 2)) == 0)
o.soundStop()
o.destroy()
H.finish()
