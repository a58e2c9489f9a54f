-- Many voices at once: 64 tracks, a cloud of short plucks started 15 ms
-- apart, each with its own pitch and place between the speakers. Sound
-- ids are track numbers; when every track is busy soundPlay returns nil.
--   lua5.1 examples/many_voices.lua
require "ombrixRt"

local rate = 44100
assert(ombrix.create(64, rate), "no audio output could be opened")

local frames = {}
for i = 1, rate do -- one second of a soft 330 Hz pluck
  local t = (i - 1) / rate
  frames[i] = 0.3 * math.sin(2 * math.pi * 330 * t) * math.exp(-5 * t) * math.min(1, i / 50)
end
local pluck = ombrix.sampleFromMemory(frames, rate)

math.randomseed(3)
local started, refused, most = 0, 0, 0
for _ = 1, 120 do
  local pan = math.random()
  local pitch = 2 ^ (math.random(-12, 12) / 12)
  -- Quiet each: sums above full scale are clipped.
  if ombrix.soundPlay(pluck, 0.25 * (1 - pan), 0.25 * pan, 0, pitch) then
    started = started + 1
  else
    refused = refused + 1
  end
  most = math.max(most, ombrix.soundActive())
  ombrix.sleep(0.015)
end
print(string.format("started %d sounds, %d refused, at most %d at once", started, refused, most))
while ombrix.soundActive() > 0 do ombrix.sleep(0.05) end
ombrix.sleep(0.2)
ombrix.destroy()
