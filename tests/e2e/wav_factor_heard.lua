-- A stereo WAV made by sox is heard exactly as stored, and loaded with the
-- factor 0.5 with every value halved and truncated toward zero.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()

local dir = assert(os.getenv("OMBRIX_TEST_TMP"), "OMBRIX_TEST_TMP is not set")
S.execute("mkdir -p '" .. dir .. "'")
local raw = dir .. "/wav_factor." .. tostring(os.time()) .. "." .. tostring(math.random(1e9))
local wav = raw .. ".wav"

-- Odd and negative values, so that halving has something to truncate;
-- never below 2 in size, so that no frame halves to silence.
local frames = {}
for i = 1, 3000 do
  local l = (i * 7919) % 60001 - 30000
  if l > -2 and l < 2 then l = 2 end
  local r = -((i * 104729) % 50001 - 25000)
  if r > -2 and r < 2 then r = -3 end
  frames[i] = { l, r }
end
local f = assert(io.open(raw .. ".raw", "wb"))
for _, fr in ipairs(frames) do
  for _, v in ipairs(fr) do
    local u = v % 65536
    f:write(string.char(u % 256, math.floor(u / 256)))
  end
end
f:close()
local cmd = string.format("sox -t raw -r %d -e signed-integer -b 16 -c 2 -L '%s.raw' '%s'", S.rate, raw, wav)
S.check(S.execute(cmd), "sox failed: %s", cmd)
os.remove(raw .. ".raw")

S.create()
local halved = {}
for i, fr in ipairs(frames) do halved[i] = { S.trunc(fr[1] * 0.5), S.trunc(fr[2] * 0.5) } end

local e = S.expect()
e:segment("wav as stored", frames, { quiet = 2400 })
e:segment("wav loaded with factor 0.5", halved, { quiet = 2400 })
e:write()

local whole = S.check(ombrix.sampleFromFile(wav), "sampleFromFile failed")
local half = S.check(ombrix.sampleFromFile(wav, 0.5), "sampleFromFile with 0.5 failed")
local seconds, channels, rate, bits = ombrix.sampleProperties(half)
S.check(channels == 2 and rate == S.rate and bits == 16 and seconds == #frames / S.rate,
        "sampleProperties: %s %s %s %s", tostring(seconds), tostring(channels), tostring(rate), tostring(bits))
os.remove(wav)

S.check(ombrix.soundPlay(whole), "soundPlay failed")
S.wait_idle()
S.wait_heard(1)
S.check(ombrix.soundPlay(half), "soundPlay failed")
S.wait_heard(2)
ombrix.destroy()
