-- Looping music with sound effects on top: a two-bar bass line loops on
-- one track (or a file given on the command line does), a short "zap"
-- plays over it now and then, and the master volume fades it all out.
--   lua5.1 examples/loop_with_effect.lua [MUSIC.wav|MUSIC.ogg]
require "ombrixRt"

local rate = 22050
assert(ombrix.create(8, rate), "no audio output could be opened")

local function build(seconds, f)
  local frames = {}
  for i = 1, math.floor(seconds * rate) do frames[i] = f((i - 1) / rate) end
  return ombrix.sampleFromMemory(frames, rate)
end

local music
if arg and arg[1] then
  music = assert(ombrix.sampleFromFile(arg[1], 0.7), "could not load " .. arg[1])
else
  local notes = { 55, 55, 65.4, 73.4, 55, 82.4, 73.4, 65.4 } -- eight beats of 0.25 s
  music = build(2, function(t)
    local beat = math.floor(t / 0.25)
    local inBeat = t - beat * 0.25
    local f = notes[beat + 1]
    return 0.4 * math.sin(2 * math.pi * f * t) * math.exp(-8 * inBeat) * math.min(1, inBeat * 400)
  end)
end
local zap = build(0.3, function(t) -- a falling sweep
  local phase = 2 * math.pi * (1800 * t - 2500 * t * t)
  return 0.3 * math.sin(phase) * (1 - t / 0.3)
end)

local loop = ombrix.soundLoop(music, 0.8, 0.8)
for i = 1, 6 do
  ombrix.sleep(0.5)
  local left = i % 2 == 1 and 1 or 0.3 -- alternate sides
  ombrix.soundPlay(zap, left, 1.3 - left)
end
for step = 10, 0, -1 do -- fade out everything in half a second
  ombrix.volume(step / 10)
  ombrix.sleep(0.05)
end
ombrix.soundStop(loop)
ombrix.destroy()
