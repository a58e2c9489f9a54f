-- Crossfades between two pieces of music streamed from their files: the
-- first plays, then the second fades in while the first fades out, both
-- over the same time, so the loudness holds.
--   lua5.1 examples/crossfade.lua FIRST SECOND [SECONDS]
require "ombrixRt"

local first, second = arg and arg[1], arg and arg[2]
local seconds = tonumber(arg and arg[3]) or 2
if not (first and second) then
  io.stderr:write("usage: crossfade.lua FIRST.ogg SECOND.ogg [SECONDS]\n")
  os.exit(2)
end
assert(ombrix.create(8, 44100), "no audio output could be opened")

-- Streamed: decoded while they play, not loaded whole.
local a = ombrix.sampleFromFile(first, 1, true)
local b = ombrix.sampleFromFile(second, 1, true)
if not (a and b) then
  io.stderr:write("cannot load the music: " .. tostring(ombrix.lastError()) .. "\n")
  os.exit(1)
end

local playing = ombrix.soundLoop(a)
ombrix.sleep(seconds)

print(string.format("crossfading over %.1f s", seconds))
local next = ombrix.soundLoop(b, 1, 1, 0, 1, seconds) -- rises from silence
ombrix.soundStop(playing, seconds)                     -- falls to silence, then ends
ombrix.sleep(seconds)

ombrix.sleep(0.5)
ombrix.soundStop(next, 0.3)
while ombrix.soundActive() > 0 do ombrix.sleep(0.02) end
ombrix.destroy()
