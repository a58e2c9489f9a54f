-- For the looping picture: a 30 ms sound (a decaying ramp, so that each
-- round is easy to see) looped for about 170 ms, then stopped.
require "ombrixRt"
local rate = 22050
assert(ombrix.create(8, rate, 256))
ombrix.sleep(0.3) -- a new stream's first frames can be lost at the sink: start later
local frames = {}
local n = math.floor(0.03 * rate)
for i = 1, n do
  local x = (i - 1) / n
  frames[i] = 0.8 * (1 - x) * math.sin(2 * math.pi * 5 * x)
end
local id = ombrix.soundLoop(ombrix.sampleFromMemory(frames, rate))
ombrix.sleep(0.17)
ombrix.soundStop(id)
ombrix.sleep(0.3)
ombrix.destroy()
