-- Plays a sound file (WAV, Ogg Vorbis, FLAC, Opus, MP3) given on the command line, optionally
-- scaled by a volume factor.
--   lua5.1 examples/play_file.lua FILE [VOLUME]
require "ombrixRt"

local path, factor = arg and arg[1], tonumber(arg and arg[2]) or 1.0
if not path then
  io.stderr:write("usage: play_file.lua FILE.wav|.ogg|.flac|.opus|.mp3 [VOLUME]\n")
  os.exit(2)
end
assert(ombrix.create(8, 44100), "no audio output could be opened")

local extension = path:match("%.([^./]+)$")
if not (extension and ombrix.loaderAvailable(extension)) then
  io.stderr:write(path .. ": no loader for this kind of file (wav and ogg are built in)\n")
  os.exit(1)
end
local sample = ombrix.sampleFromFile(path, factor)
if not sample then
  io.stderr:write(path .. ": could not be loaded\n")
  os.exit(1)
end
local seconds, channels, rate, bits = ombrix.sampleProperties(sample)
print(string.format("%s: %.2f s, %d channel(s), %d frames/s, stored as %d-bit",
                    path, seconds, channels, rate, bits))

ombrix.soundPlay(sample) -- the pitch is corrected for the file's own rate
while ombrix.soundActive() > 0 do ombrix.sleep(0.05) end
ombrix.sleep(0.2)
ombrix.destroy()
