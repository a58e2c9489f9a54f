-- One plucked note built from a table, played up a major scale by its
-- pitch factor alone: each step multiplies the speed by 2^(semitones/12).
--   lua5.1 examples/pitch_steps.lua
require "ombrixRt"

local rate = 22050
assert(ombrix.create(8, rate), "no audio output could be opened")

local frames = {}
for i = 1, rate / 2 do -- half a second of 220 Hz with two overtones, decaying
  local t = (i - 1) / rate
  local w = 2 * math.pi * 220 * t
  frames[i] = (0.5 * math.sin(w) + 0.25 * math.sin(2 * w) + 0.12 * math.sin(3 * w))
              * math.exp(-6 * t) * math.min(1, i / 40)
end
local note = ombrix.sampleFromMemory(frames, rate)

for _, semitones in ipairs { 0, 2, 4, 5, 7, 9, 11, 12 } do
  local pitch = 2 ^ (semitones / 12)
  ombrix.soundPlay(note, 0.8, 0.8, 0, pitch)
  print(string.format("pitch %.4f", pitch))
  ombrix.sleep(0.25)
end
while ombrix.soundActive() > 0 do ombrix.sleep(0.05) end
ombrix.sleep(0.2)
ombrix.destroy()
