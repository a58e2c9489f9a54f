-- For the pitch picture: one 60 ms sound played three times, at pitch 2,
-- 1 and 0.5, with silence between.
require "ombrixRt"
local rate = 22050
assert(ombrix.create(8, rate, 256))
ombrix.sleep(0.3) -- a new stream's first frames can be lost at the sink: start later
local frames = {}
local n = math.floor(0.06 * rate)
for i = 1, n do
  local t = (i - 1) / rate
  frames[i] = 0.7 * math.sin(2 * math.pi * 150 * t) * math.min(1, i / 30) * (1 - i / n)
end
local sound = ombrix.sampleFromMemory(frames, rate)
for _, pitch in ipairs { 2, 1, 0.5 } do
  ombrix.soundPlay(sound, 1, 1, 0, pitch)
  while ombrix.soundActive() > 0 do ombrix.sleep(0.01) end
  ombrix.sleep(0.25)
end
ombrix.sleep(0.1)
ombrix.destroy()
