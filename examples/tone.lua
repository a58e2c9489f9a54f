-- A tone built from a Lua table: one second of the note A (440 Hz), with a
-- short fade at both ends so that it starts and stops without a click.
--   lua5.1 examples/tone.lua
require "ombrixRt"

local rate = 22050
assert(ombrix.create(8, rate), "no audio output could be opened")

local frames = {}
for i = 1, rate do
  local fade = math.min(1, i / 220, (rate - i) / 220)
  frames[i] = 0.5 * fade * math.sin(2 * math.pi * 440 * (i - 1) / rate)
end
local tone = ombrix.sampleFromMemory(frames, rate)
print("seconds, channels, rate, bits:", ombrix.sampleProperties(tone))

ombrix.soundPlay(tone)
while ombrix.soundActive() > 0 do ombrix.sleep(0.05) end
ombrix.sleep(0.2) -- the last buffers are still on their way to the speaker
ombrix.destroy()
