-- A streamed sample is heard frame for frame as the same file loaded
-- whole: played once (1.5 s, longer than the second a stream keeps in
-- memory), at pitch 0.5 and 2, with a disparity, and looping across its
-- wrap without a gap.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()

-- A stereo 16-bit WAV of n frames, its sides S.side(i, 37, 127) and
-- S.side(i, 53, 113); its frames as the mixer gives them at the gains gl
-- and gr.
local function wav(name, n, gl, gr, raw)
  local dir = assert(os.getenv("OMBRIX_TEST_TMP"), "OMBRIX_TEST_TMP is not set")
  S.execute("mkdir -p '" .. dir .. "'")
  local path = dir .. "/" .. name
  local bytes, out = {}, {}
  for i = 1, n do
    local l, r = S.side(i, 37, 127), S.side(i, 53, 113)
    bytes[i] = S.u16(l) .. S.u16(r)
    out[i] = { S.clamp16(l * gl), S.clamp16(r * gr) }
    if raw then raw[i] = { l, r } end
  end
  S.write_stereo_wav(path, table.concat(bytes))
  return path, out
end

local raw = {}
local long, longOut = wav("stream-long.wav", math.floor(1.5 * S.rate), 0.5, 1, raw)
local n = #raw
-- Pitch 0.5: every frame, then the midpoint to the next (the last alone).
local half = {}
for j = 0, 2 * n - 1 do
  local k = math.floor(j / 2) + 1
  local f = {}
  for w = 1, 2 do
    if j % 2 == 0 or k == n then f[w] = raw[k][w] else f[w] = S.trunc(raw[k][w] / 2 + raw[k + 1][w] / 2) end
  end
  half[#half + 1] = f
end
-- Pitch 2: every other frame.
local double = {}
for j = 0, n / 2 - 1 do double[#double + 1] = raw[2 * j + 1] end
-- Disparity 0.01 s: the right side 480 frames behind the left, the sound
-- ending once both have played out.
local shift = S.trunc(S.rate * 0.01)
local lagged = {}
for i = 1, n + shift do
  lagged[i] = { i <= n and raw[i][1] or 0, i > shift and raw[i - shift][2] or 0 }
end
local loop, loopOut = wav("stream-loop.wav", math.floor(1.2 * S.rate), 1, 0.5)
-- Long buffers: this test hears more sound than the others, and a busy
-- machine should not make it drop out.
local BUFFER = 4096
local e = S.expect()
e:segment("loaded whole", longOut, { late = BUFFER, quiet = S.rate / 10 })
e:segment("streamed", longOut, { late = BUFFER, quiet = S.rate / 10 })
e:segment("streamed at pitch 0.5", half, { late = BUFFER, quiet = S.rate / 10 })
e:segment("streamed at pitch 2", double, { late = BUFFER, quiet = S.rate / 10 })
e:segment("streamed with a disparity", lagged, { late = BUFFER, quiet = S.rate / 10 })
e:segment("streamed loop", loopOut, { rep = 2, late = #loopOut - 1, quiet = S.rate / 10 })
e:write()

S.check(ombrix.create(8, S.rate, BUFFER), "create failed")
local loaded = S.check(ombrix.sampleFromFile(long), "loading failed")
local streamed = S.check(ombrix.sampleFromFile(long, 1, true), "streaming failed")
S.check(ombrix.soundPlay(loaded, 0.5, 1), "soundPlay of the loaded sample failed")
S.wait_heard(1)
S.wait_idle()
S.check(ombrix.soundPlay(streamed, 0.5, 1), "soundPlay of the streamed sample failed")
S.wait_heard(2)
S.wait_idle()
for i, how in ipairs { { 0, 0.5 }, { 0, 2 }, { 0.01, 1 } } do
  S.check(ombrix.soundPlay(streamed, 1, 1, how[1], how[2]), "soundPlay %d failed", i)
  S.wait_idle()
  S.wait_heard(2 + i)
end
local looped = S.check(ombrix.sampleFromFile(loop, 1, true), "streaming the loop failed")
local sound = S.check(ombrix.soundLoop(looped, 1, 0.5), "soundLoop failed")
ombrix.sleep(2.7)
S.check(ombrix.soundActive() == 1, "the streamed loop stopped by itself")
ombrix.soundStop(sound)
S.wait_heard(6)
ombrix.destroy()
