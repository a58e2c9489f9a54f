-- The audio server goes away while sounds play (server_gone.sh kills it):
-- the stream stops by itself without flooding stderr or burning a core,
-- every call still returns, "destroy" works, and once the server is back a
-- new "create" opens a new device that plays.
-- Steps are reported on stdout as "step NAME SECONDS" lines; the shell
-- drives the server between them through files in OMBRIX_FAULT_DIR.
local dir = assert(os.getenv("OMBRIX_FAULT_DIR"), "OMBRIX_FAULT_DIR not set")
require "ombrixRt"
local o = ombrix

-- Whole seconds are enough here, and need no child process (a child
-- would inherit a sanitizer runtime preloaded into the interpreter).
local now = os.time
local start = now()
local function step(name)
    io.stdout:write(string.format("step %s %.3f\n", name, now() - start))
    io.stdout:flush()
end
local function touch(name) local f = assert(io.open(dir .. "/" .. name, "w")); f:close() end
local function exists(name)
    local f = io.open(dir .. "/" .. name)
    if f then f:close() return true end
    return false
end
local function waitFor(name)
    while not exists(name) do o.sleep(0.02) end
end

local tone = {}
for i = 1, 4410 do tone[i] = 0.25 * math.sin(2 * math.pi * 441 * (i - 1) / 44100) end

assert(o.create(8, 44100, 512) == true, "create")
local sample = assert(o.sampleFromMemory(tone, 44100))
local loop = assert(o.soundLoop(sample, 0.5, 0.5))
o.sleep(0.2)
assert(o.soundActive() >= 1, "the loop plays")
step("playing")
touch("playing")

-- CPU seconds this process has used (user and system, all threads), from
-- /proc/self/stat; the shell passes the clock tick rate.
local ticksPerSecond = tonumber(os.getenv("OMBRIX_CLK_TCK") or "100")
local function cpuSeconds()
    local f = assert(io.open("/proc/self/stat"))
    local stat = f:read("*a")
    f:close()
    -- Fields after the command name in parentheses: state is the first,
    -- utime the 12th and stime the 13th.
    local rest = stat:match("%)%s+(.*)$")
    local fields = {}
    for field in rest:gmatch("%S+") do fields[#fields + 1] = field end
    return (tonumber(fields[12]) + tonumber(fields[13])) / ticksPerSecond
end

waitFor("killed")
step("server-gone")
-- With nobody left to play its buffers, the stream must stop by itself:
-- not report its failure over and over, not keep a core busy.
local cpuBefore = cpuSeconds()
o.sleep(1.5)
local cpuIdle = cpuSeconds() - cpuBefore
io.stdout:write(string.format("cpu %.2f s in 1.5 s without a server\n", cpuIdle))
assert(cpuIdle < 0.3, string.format("%.2f s of CPU in 1.5 s with the server gone", cpuIdle))
assert(o.soundActive() == 0, "a lost stream counts as not running")
step("stream-stopped")
-- Every function, over and over, for a while with no server.
local calls = 0
local deadline = now() + 2
while now() < deadline do
    o.soundActive()
    o.soundUpdate(loop, 0.3, 0.3, 0.001, 1.5)
    local s = o.soundPlay(sample, 0.2, 0.2)
    if s then o.soundStop(s) end
    local id = o.sampleFromMemory(tone, 44100)
    if id then o.sampleProperties(id); o.sampleDestroy(id) end
    o.volume(0.5, 0.7)
    o.loaderAvailable("ogg")
    o.sampleFromFile("/nonexistent.wav")
    assert(o.create() == true, "create while open answers true")
    o.sleep(0.005)
    calls = calls + 10
end
step("calls-returned")
io.stdout:write("calls " .. calls .. "\n")
o.soundStop()
o.destroy()
step("destroyed")
assert(o.soundActive() == nil, "no device after destroy")
touch("destroyed")

waitFor("restarted")
-- The server may take a moment to accept clients again.
local opened = false
for _ = 1, 50 do
    if o.create(8, 44100, 512) then opened = true break end
    o.sleep(0.1)
end
assert(opened, "create after the server came back")
step("recreated")
local again = assert(o.sampleFromMemory(tone, 44100))
assert(again == 1, "a new device issues sample ids afresh, got " .. tostring(again))
assert(o.soundLoop(again) == 1, "a sound starts on the new device")
o.sleep(0.2)
assert(o.soundActive() == 1, "and plays")
o.destroy()
step("done")
