-- Moving a sound: a looping click train swept from left to right by its
-- two volumes, then again by its disparity alone (one ear hears it up to
-- a millisecond later, which the ear takes for a direction).
--   lua5.1 examples/pan_sweep.lua
require "ombrixRt"

local rate = 44100
assert(ombrix.create(8, rate), "no audio output could be opened")

-- One click every 0.125 s: a short burst of decaying noise.
math.randomseed(7)
local frames = {}
for i = 1, rate / 8 do
  frames[i] = i <= 400 and (math.random() * 2 - 1) * 0.6 * (1 - i / 400) or 0
end
local click = ombrix.sampleFromMemory(frames, rate)
local sound = ombrix.soundLoop(click, 1, 0)

local steps = 40
for step = 0, steps do -- volumes: left to right in two seconds
  local x = step / steps
  ombrix.soundUpdate(sound, math.cos(x * math.pi / 2), math.sin(x * math.pi / 2))
  ombrix.sleep(0.05)
end
for step = 0, steps do -- disparity: -1 ms (left lags) to +1 ms (right lags)
  local d = (step / steps * 2 - 1) * 0.001
  ombrix.soundUpdate(sound, 1, 1, d) -- omitted pitch goes back to 1.0
  ombrix.sleep(0.05)
end

ombrix.soundStop(sound)
ombrix.sleep(0.2)
ombrix.destroy()
