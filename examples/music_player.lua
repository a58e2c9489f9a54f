-- A small music player: streams a sound file, prints where it is every
-- tenth of a second, jumps back once it is past its middle, and jumps
-- forward to the last quarter on the second pass.
--   lua5.1 examples/music_player.lua FILE.wav|.ogg|.flac|.opus|.mp3
require "ombrixRt"

local path = arg and arg[1]
if not path then
  io.stderr:write("usage: music_player.lua FILE.wav|.ogg|.flac|.opus|.mp3\n")
  os.exit(2)
end
assert(ombrix.create(8, 44100), "no audio output could be opened")

-- Streamed: decoded while it plays, so a long file starts at once.
local music = ombrix.sampleFromFile(path, 1.0, true)
if not music then
  io.stderr:write(path .. ": " .. tostring(ombrix.lastError()) .. "\n")
  os.exit(1)
end
local length = ombrix.sampleProperties(music)
local sound = assert(ombrix.soundPlay(music))

local jumpedBack, jumpedAhead = false, false
while true do
  local at, paused = ombrix.soundPosition(sound)
  if not at then break end -- the sound has ended
  print(string.format("%6.2f s of %.2f s%s", at, length, paused and " (paused)" or ""))
  if not jumpedBack and at > length / 2 then
    jumpedBack = true
    print(string.format("seek back to %.2f s", length / 10))
    assert(ombrix.soundSeek(sound, length / 10) == 1)
  elseif jumpedBack and not jumpedAhead and at > length / 3 and at < length * 3 / 4 then
    jumpedAhead = true
    print(string.format("seek ahead to %.2f s", length * 3 / 4))
    assert(ombrix.soundSeek(sound, length * 3 / 4) == 1)
  end
  -- Beyond the length is refused, and nothing changes.
  assert(ombrix.soundSeek(sound, length + 1) == nil)
  ombrix.sleep(0.1)
end
ombrix.sleep(0.2) -- the last buffers are still on their way to the speaker
ombrix.destroy()
