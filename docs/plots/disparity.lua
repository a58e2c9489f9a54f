-- For the disparity picture: a 30 ms tone burst with a disparity of +2 ms,
-- so that the right side starts (and ends) 44 frames after the left.
require "ombrixRt"
local rate = 22050
assert(ombrix.create(8, rate, 256))
ombrix.sleep(0.3) -- a new stream's first frames can be lost at the sink: start later
local frames = {}
for i = 1, math.floor(0.03 * rate) do
  local t = (i - 1) / rate
  frames[i] = 0.8 * math.sin(2 * math.pi * 400 * t) * math.exp(-t / 0.01)
end
ombrix.soundPlay(ombrix.sampleFromMemory(frames, rate), 1, 1, 0.002)
while ombrix.soundActive() > 0 do ombrix.sleep(0.01) end
ombrix.sleep(0.3)
ombrix.destroy()
