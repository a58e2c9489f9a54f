-- Memory running out inside a call becomes a Lua error with a message; the
-- script and the device go on. Run under an address-space limit well below
-- the gigabyte the table below asks for.
local H = dofile(arg[0]:gsub("[^/]*$", "") .. "harness.lua")

-- Two entries, the last at 2^29: a sample of 2^29 frames, a gigabyte.
local function sparseTable()
    return { 0.5, [2 ^ 29] = 0.5 }
end

require "ombrixRt"
local o = ombrix
H.check("create", o.create(8, 22050, 1024) == true)
local tone = {}
for i = 1, 2205 do tone[i] = (i % 50 < 25) and 0.5 or -0.5 end
local loop = o.sampleFromMemory(tone, 22050)
H.check("a sound loops before", o.soundLoop(loop) == 1)

local huge = sparseTable()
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
