-- Switching from one streamed sound to the next, soundStop then soundPlay,
-- leaves no gap: 100 switches between two streamed tones of each format
-- (WAV, Ogg Vorbis, FLAC, Opus, MP3, made by sox and each format's own
-- encoder), at moments spread over the buffer's period, and the capture
-- hears sound throughout, never a run of silence. The values are not
-- compared (where a switch lands in a buffer is the mixer's timing); a
-- buffer of silence between two sounds is what this looks for.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()

local dir = assert(os.getenv("OMBRIX_TEST_TMP"), "OMBRIX_TEST_TMP is not set")
S.execute("mkdir -p '" .. dir .. "'")
local tag = S.tmpname():match("[^/]*$")

-- Two tones of a second (each switch plays its next one from its start,
-- and none lasts that long), as a WAV and then in each format.
local function wav(frequency)
  local path = string.format("%s/switch-%s-%d.wav", dir, tag, frequency)
  S.check(S.execute(string.format("sox -n -r %d -c 2 -b 16 '%s' synth 1 sine %d gain -6",
    S.rate, path, frequency)), "sox makes the WAV")
  return path
end
-- Each encoder's command from the WAV i to the file o.
local encoders = {
  { "wav" },
  { "ogg", "oggenc -Q -o '{o}' '{i}'" },
  { "flac", "flac -s -f -o '{o}' '{i}'" },
  { "opus", "opusenc --quiet '{i}' '{o}'" },
  { "mp3", "lame --quiet '{i}' '{o}'" },
}
local tones = { wav(440), wav(660) }

local SWITCHES = 100
-- A silent run this long is a gap: a tone never has one, and a buffer
-- missed between two sounds is silent for longer, even with the cut
-- sound's last frames at its start; shorter runs are the stream running
-- dry on a busy machine, which is not what this test is about.
local RUN = math.floor(S.buffer / 2)
-- The script's sleeps between switches: spread evenly over a buffer's
-- period, in an order that keeps the phases apart.
local period = S.buffer / S.rate
local waits = {}
for i = 1, SWITCHES do waits[i] = period * ((i * 37) % SWITCHES) / SWITCHES end
local switching = 0
for i = 1, SWITCHES do switching = switching + waits[i] end
local TAIL = 0.3

local e = S.expect()
for _, enc in ipairs(encoders) do
  -- At least the time the script spends switching and the tail after.
  e:unchecked(enc[1] .. ", " .. SWITCHES .. " switches", math.floor((switching + TAIL - 0.05) * S.rate),
    RUN, { quiet = S.rate / 20 })
end
e:write()

local files = {}
for _, enc in ipairs(encoders) do
  local pair = {}
  for k, path in ipairs(tones) do
    pair[k] = path
    if enc[2] then
      pair[k] = path:gsub("%.wav$", "." .. enc[1])
      local command = enc[2]:gsub("{o}", pair[k]):gsub("{i}", path)
      S.check(S.execute(command), "%s failed", command)
    end
  end
  files[#files + 1] = pair
end

S.create()
for f, enc in ipairs(encoders) do
  local pair = {}
  for k = 1, 2 do
    pair[k] = S.check(ombrix.sampleFromFile(files[f][k], 1, true), "%s: streaming failed", enc[1])
  end
  local sound = S.check(ombrix.soundPlay(pair[1], 0.5, 0.5), "%s: soundPlay failed", enc[1])
  for i = 1, SWITCHES do
    ombrix.sleep(waits[i])
    S.check(ombrix.soundStop(sound) == 1, "%s: switch %d: soundStop failed", enc[1], i)
    sound = ombrix.soundPlay(pair[i % 2 + 1], 0.5, 0.5)
    S.check(sound, "%s: switch %d: soundPlay failed: %s", enc[1], i, tostring(ombrix.lastError()))
  end
  ombrix.sleep(TAIL)
  ombrix.soundStop(sound)
  S.wait_heard(f)
  for k = 1, 2 do ombrix.sampleDestroy(pair[k]) end
end
ombrix.destroy()
