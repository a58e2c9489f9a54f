-- A game's pause menu: a chord of three looping tones plays; opening the
-- menu pauses every sound with a short fade, closing it resumes them all
-- from exactly where they stopped.
--   lua5.1 examples/pause_menu.lua
require "ombrixRt"

local rate = 44100
assert(ombrix.create(8, rate), "no audio output could be opened")

-- One second of a tone: a whole number of cycles, so it loops seamlessly.
local function tone(frequency, level)
  local frames = {}
  for i = 1, rate do frames[i] = level * math.sin(2 * math.pi * frequency * (i - 1) / rate) end
  return ombrix.sampleFromMemory(frames, rate)
end

local chord = { tone(220, 0.2), tone(277, 0.15), tone(330, 0.15) }
for i, sample in ipairs(chord) do
  -- each voice fades in over 0.2 s, a little apart from the others
  ombrix.soundLoop(sample, 1 - (i - 1) * 0.3, 0.4 + (i - 1) * 0.3, 0, 1, 0.2)
end
ombrix.sleep(0.8)

print("menu opened: everything pauses")
ombrix.soundPause()                  -- every playing sound, each with a 5 ms fade
print(string.format("%d sounds held", ombrix.soundActive()))
ombrix.sleep(0.5)

print("menu closed: everything goes on")
ombrix.soundResume()                 -- every paused sound, from where it stopped
ombrix.sleep(0.8)

ombrix.soundStop()
ombrix.sleep(0.1)
ombrix.destroy()
