-- The file device holds what the speaker is sent: each scene is rendered
-- into a WAV file first, then played through the real stack, and the
-- capture must hear the file's frames, frame for frame. Scenes: a table
-- sample at two gains, resampled with a disparity under master volumes, a
-- WAV of another rate, a streamed Ogg, and two sounds at once.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()

local dir = assert(os.getenv("OMBRIX_TEST_TMP"), "OMBRIX_TEST_TMP is not set")
S.execute("mkdir -p '" .. dir .. "'")
local tag = S.tmpname():match("[^/]*$")
local made = S.execute
local wavPath = dir .. "/file-heard-" .. tag .. ".wav"
local oggPath = dir .. "/file-heard-" .. tag .. ".ogg"
local outPath = dir .. "/file-heard-" .. tag .. "-out.wav"
S.check(made("sox -n -r 22050 -c 2 -b 16 '" .. wavPath .. "' synth 0.4 sine 300 sine 500 gain -6"),
  "sox makes the WAV")
S.check(made("sox -n -r 48000 -c 2 -b 16 -t raw - synth 0.5 sine 200-3000 gain -3 2>/dev/null | " ..
  "oggenc -Q -r -R 48000 -C 2 -B 16 -o '" .. oggPath .. "' -"), "sox and oggenc make the Ogg")

local entries = S.pattern(1500)
-- The samples, made the same way on both devices (so with the same ids).
local function samples()
  return {
    table = S.check(ombrix.sampleFromMemory(entries, S.rate), "sampleFromMemory failed"),
    wav = S.check(ombrix.sampleFromFile(wavPath), "sampleFromFile failed"),
    ogg = S.check(ombrix.sampleFromFile(oggPath, 0.8, true), "streamed sampleFromFile failed"),
  }
end

local scenes = {
  { "table sample at 0.5 and 0.25", function(s) ombrix.soundPlay(s.table, 0.5, 0.25) end },
  { "pitch 0.77, disparity, master volumes", function(s)
    ombrix.volume(0.5, 0.75)
    ombrix.soundPlay(s.table, 1, 1, 0.002, 0.77)
  end, function() ombrix.volume(1) end },
  { "a 22050 Hz WAV at pitch 1.3", function(s) ombrix.soundPlay(s.wav, 0.9, 0.7, 0, 1.3) end },
  { "a streamed Ogg", function(s) ombrix.soundPlay(s.ogg, 1, 1, -0.001, 1) end },
  { "two sounds at once", function(s)
    ombrix.soundPlay(s.table, 0.7, 0)
    ombrix.soundPlay(s.wav, 0, 0.6, 0, 0.5)
  end },
}

-- Three whole buffers a step, so that the file's passes fall where the
-- speaker's buffers do.
local step = 3 * S.buffer / S.rate

-- ---- into the file ----
S.check(ombrix.create(8, S.rate, S.buffer, outPath), "create into a file failed")
local s = samples()
local ranges, at = {}, 0
for i, scene in ipairs(scenes) do
  local first = at
  scene[2](s)
  repeat
    ombrix.sleep(step)
    at = at + 3 * S.buffer
  until ombrix.soundActive() == 0
  ranges[i] = { first, at }
  if scene[3] then scene[3]() end
end
ombrix.destroy()

local f = assert(io.open(outPath, "rb"))
local bytes = f:read("*a")
f:close()
S.check(#bytes == 44 + 4 * at, "the file holds %d bytes, not %d", #bytes, 44 + 4 * at)
local function s16(p)
  local a, b = bytes:byte(p, p + 1)
  local v = a + 256 * b
  return v >= 32768 and v - 65536 or v
end

local e = S.expect()
for i, scene in ipairs(scenes) do
  local frames = {}
  for k = ranges[i][1], ranges[i][2] - 1 do
    local p = 45 + 4 * k
    frames[#frames + 1] = { s16(p), s16(p + 2) }
  end
  -- Trailing silence is outside the segment (the capture drops leading).
  while #frames > 0 and frames[#frames][1] == 0 and frames[#frames][2] == 0 do
    frames[#frames] = nil
  end
  S.check(#frames > 1000, "scene %q rendered %d frames", scene[1], #frames)
  e:segment(scene[1], frames, { quiet = 2400 })
end
e:write()

-- ---- through the speaker ----
S.create()
s = samples()
for i, scene in ipairs(scenes) do
  scene[2](s)
  S.wait_idle()
  S.wait_heard(i)
  if scene[3] then scene[3]() end
end
ombrix.destroy()
os.remove(wavPath)
os.remove(oggPath)
os.remove(outPath)
