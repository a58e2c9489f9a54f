-- A script that fails while its sounds play: the interpreter reports the
-- error and exits with status 1, with the device still open and its
-- stream running, and nothing crashes on the way out.
require "ombrixRt"
local o = ombrix
assert(o.create(8, 22050, 256) == true, "create")
local tone = {}
for i = 1, 2205 do tone[i] = 0.2 * math.sin(i / 4) end
local s = assert(o.sampleFromMemory(tone, 22050))
for _ = 1, 6 do o.soundLoop(s, 0.1, 0.1, 0.001, 1.3) end
o.sleep(0.1)
-- Another failure first, caught: the device goes on.
assert(not pcall(o.soundPlay, {}))
assert(o.soundActive() == 6)
error("boom in the middle of playback")
