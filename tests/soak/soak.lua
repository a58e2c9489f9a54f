-- Soak: for OMBRIX_SOAK_SECONDS, sounds are started, updated and stopped
-- and samples created, loaded and destroyed at random, while one reference
-- tone loops on the left channel from start to end. Every other sound is
-- given no left volume, so the left channel of the capture must be the
-- reference tone's own continuation, frame for frame: a gap or a click
-- there means the audio thread missed its deadline or a track was
-- disturbed. Prints its counts and resident memory at start and end.
require "ombrixRt"
local o = ombrix
local seconds = tonumber(os.getenv("OMBRIX_SOAK_SECONDS") or "60")
local files = os.getenv("OMBRIX_SOAK_FILES") -- a directory with tone.wav and tone.ogg
local seed = tonumber(os.getenv("OMBRIX_SOAK_SEED") or "12345")
math.randomseed(seed)

-- Whole seconds are enough here, and need no child process (a child
-- would inherit a sanitizer runtime preloaded into the interpreter).
local now = os.time
local function rssKb()
    for line in io.lines("/proc/self/status") do
        local kb = line:match("^VmRSS:%s+(%d+)")
        if kb then return tonumber(kb) end
    end
end

local RATE = 44100
assert(o.create(16, RATE, 1024) == true, "create")

-- The reference: 100 frames of a tone that is never 0, so that its start
-- and any gap in the capture show.
local reference = {}
for i = 1, 100 do reference[i] = 0.1 + 0.3 * math.sin(2 * math.pi * (i - 1) / 100) end
local refSample = assert(o.sampleFromMemory(reference, RATE))
local refSound = assert(o.soundLoop(refSample, 1.0, 0.0))
assert(refSound == 1, "the reference takes track 1")

local samples, sounds = {}, {}
local ops = { play = 0, loop = 0, update = 0, stop = 0, create = 0, load = 0, destroy = 0,
    active = 0, properties = 0, volume = 0, failed = 0 }
local function pick(t)
    if #t > 0 then
        local i = math.random(#t)
        return t[i], i
    end
end

-- At most 24 samples live at once: a new one first pushes out an old one.
local function destroyOne()
    local s, i = pick(samples)
    if s then
        o.sampleDestroy(s)
        table.remove(samples, i)
        ops.destroy = ops.destroy + 1
    end
end
local function keep(id)
    if not id then return end
    if #samples >= 24 then destroyOne() end
    samples[#samples + 1] = id
end

local function makeSample()
    local n = math.random(10, 4000)
    local t = {}
    local f = math.random() * 0.2
    for i = 1, n do t[i] = math.sin(i * f) * 0.8 end
    keep(o.sampleFromMemory(t, math.random(8000, 48000)))
    ops.create = ops.create + 1
end

local OPS = {
    function() makeSample() end,
    function()
        if files then
            keep(o.sampleFromFile(files .. (math.random(2) == 1 and "/tone.wav" or "/tone.ogg"),
                0.2 + math.random()))
            ops.load = ops.load + 1
        end
    end,
    function() if #samples > 4 then destroyOne() end end,
    function()
        local s = pick(samples)
        if not s then return end
        local f = math.random(2) == 1 and o.soundPlay or o.soundLoop
        local id = f(s, 0, math.random() * 0.2, (math.random() - 0.5) * 0.01, 0.25 + math.random() * 3)
        if id then
            assert(id ~= refSound, "a new sound took the reference's track")
            sounds[#sounds + 1] = id
        else
            ops.failed = ops.failed + 1
        end
        if f == o.soundPlay then ops.play = ops.play + 1 else ops.loop = ops.loop + 1 end
    end,
    function()
        local id = pick(sounds)
        if id then
            o.soundUpdate(id, 0, math.random() * 0.2, (math.random() - 0.5) * 0.01, 0.25 + math.random() * 3)
            ops.update = ops.update + 1
        end
    end,
    function()
        local id, i = pick(sounds)
        if id then
            o.soundStop(id)
            table.remove(sounds, i)
            ops.stop = ops.stop + 1
        end
    end,
    function() o.soundActive(); ops.active = ops.active + 1 end,
    function()
        local s = pick(samples)
        if s then o.sampleProperties(s) end
        ops.properties = ops.properties + 1
    end,
    function() o.volume(1.0, 0.5 + math.random() * 0.5); ops.volume = ops.volume + 1 end,
}

for _ = 1, 8 do makeSample() end
-- Warm-up: the store, the allocator and the interpreter reach their
-- working size before the first reading.
local warm = now() + math.min(5, seconds / 6)
while now() < warm do OPS[math.random(#OPS)]() if math.random(40) == 1 then o.sleep(0.002) end end
collectgarbage("collect")
local rssStart = rssKb()
local started = now()
local deadline = started + seconds
local total = 0
while now() < deadline do
    for _ = 1, 40 do
        OPS[math.random(#OPS)]()
        total = total + 1
    end
    -- Ended sounds leave the list now and then (their ids get reused).
    if #sounds > 40 then sounds = {} end
    assert(o.soundUpdate(refSound, 1.0, 0.0, 0, 1) == 1, "the reference stopped playing")
    o.sleep(0.002)
end
collectgarbage("collect")
local rssEnd = rssKb()
local active = o.soundActive()
o.sleep(0.3)
o.destroy()

local names = {}
for k, v in pairs(ops) do names[#names + 1] = k .. "=" .. v end
table.sort(names)
print(string.format("soak: %d operations in %.0f s (%s)", total, now() - started, table.concat(names, " ")))
print(string.format("soak: resident memory %d kB at start, %d kB at end (%+d kB); %d sounds active at the end",
    rssStart, rssEnd, rssEnd - rssStart, active))
local slack = tonumber(os.getenv("OMBRIX_SOAK_RSS_SLACK_KB") or "32768")
if rssEnd - rssStart > slack then
    io.stderr:write(string.format("soak: memory grew by %d kB (more than %d)\n", rssEnd - rssStart, slack))
    os.exit(1)
end
