-- A sought sound is heard frame for frame as the sample cut at that frame,
-- loaded whole or streamed; a refused seek changes nothing; a seek to the
-- end ends the sound; soundPosition follows the frames played. Each sound
-- plays silently until soundPosition shows it past the seek, then turns
-- up, so the capture hears the cut sample from a frame a little after the
-- seek (within "late"), whatever the timing of the buffers; the position
-- read shows the seek to the frame.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()

-- A stereo 16-bit WAV of n frames, its sides S.side(i, 37, 127) and
-- S.side(i, 53, 113); its frames from frame `from` on as the mixer gives
-- them at the gains gl and gr.
local side = S.side
local dir = assert(os.getenv("OMBRIX_TEST_TMP"), "OMBRIX_TEST_TMP is not set")
S.execute("mkdir -p '" .. dir .. "'")
local n = math.floor(1.5 * S.rate)
local path = dir .. "/seek-" .. tostring(os.time()) .. "-" .. tostring(math.random(1e9)) .. ".wav"
local bytes = {}
for i = 1, n do bytes[i] = S.u16(side(i, 37, 127)) .. S.u16(side(i, 53, 113)) end
S.write_stereo_wav(path, table.concat(bytes))
local function from(first, gl, gr)
  local out = {}
  for i = first + 1, n do out[#out + 1] = { S.clamp16(side(i, 37, 127) * gl), S.clamp16(side(i, 53, 113) * gr) } end
  return out
end

local BUFFER = 2048
local at = math.floor(0.6 * S.rate) -- the frame sought to
local allowance = math.floor(0.25 * S.rate)
local e = S.expect()
e:segment("loaded, sought", from(at, 0.5, 1), { late = allowance, quiet = S.rate / 10 })
e:segment("streamed, sought", from(at, 0.5, 1), { late = allowance, quiet = S.rate / 10 })
e:segment("a refused seek changes nothing", from(0, 1, 0.5), { late = BUFFER, quiet = S.rate / 10 })
e:write()

S.check(ombrix.create(8, S.rate, BUFFER), "create failed")
local loaded = S.check(ombrix.sampleFromFile(path), "loading failed")
local streamed = S.check(ombrix.sampleFromFile(path, 1, true), "streaming failed")

-- Plays sample silently, seeks, waits until the position is past the seek,
-- then turns it up: what is heard starts a little after the frame sought.
-- A script held up past the allowance between two looks at the position
-- (a busy machine) stops the silent sound, which nobody heard, and plays
-- it again; the position shows the seek to the frame at every try.
local function soughtHeard(sample, heard)
  for try = 1, 5 do
    local sound = S.check(ombrix.soundPlay(sample, 0, 0), "soundPlay failed")
    S.check(ombrix.soundSeek(sound, at / S.rate) == 1, "soundSeek failed")
    local waited, seconds = 0, nil
    while true do
      local paused
      seconds, paused = ombrix.soundPosition(sound)
      S.check(seconds and paused == false, "the sound ended or paused")
      if seconds > at / S.rate then
        -- Frame at, fraction 0, then whole buffers at pitch 1: the position
        -- is the frame sought plus whole buffers, to the frame.
        local buffers = (seconds * S.rate - at) / BUFFER
        S.check(math.abs(buffers - math.floor(buffers + 0.5)) < 1e-6,
          "position %.1f frames is not frame %d plus whole buffers", seconds * S.rate, at)
        break
      end
      S.check(waited < 10, "the seek never showed in the position")
      ombrix.sleep(0.002)
      waited = waited + 0.002
    end
    if seconds < at / S.rate + 0.2 then
      S.check(ombrix.soundUpdate(sound, 0.5, 1) == 1, "soundUpdate failed")
      S.wait_idle()
      S.wait_heard(heard)
      return
    end
    io.stderr:write(string.format("seek_heard: position %.4f already past the allowance: try %d of 5\n",
      seconds, try))
    S.check(ombrix.soundStop(sound) == 1, "soundStop failed")
    S.wait_idle()
  end
  error("the script was held up past the allowance at every try", 2)
end
soughtHeard(loaded, 1)
soughtHeard(streamed, 2)

-- Refused: before 0, after the length, NaN; the sound plays on whole.
local sound = S.check(ombrix.soundPlay(loaded, 1, 0.5), "soundPlay failed")
for _, s in ipairs { -0.001, n / S.rate + 0.001, 0 / 0 } do
  S.check(ombrix.soundSeek(sound, s) == nil, "a seek to %s was taken", tostring(s))
end
S.wait_idle()
S.wait_heard(3)

-- To the end: the sound ends, its id names no sound any more.
for _, sample in ipairs { loaded, streamed } do
  local quiet = S.check(ombrix.soundPlay(sample, 0, 0), "soundPlay failed")
  S.check(ombrix.soundSeek(quiet, n / S.rate) == 1, "a seek to the end was refused")
  S.wait_idle()
  S.check(ombrix.soundPosition(quiet) == nil, "an ended sound has a position")
end
ombrix.destroy()
os.remove(path)
