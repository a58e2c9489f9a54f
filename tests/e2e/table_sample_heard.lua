-- A sample built from a table is heard with exactly the values the table
-- conversion gives, on both sides (a mono sample feeds left and right);
-- then a stereo table, its interleaved values apart on the two sides, at
-- volumes that tell the sides apart.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()

S.create()

-- The conversion edges: clamps at both ends, -1 gives -32767, strings
-- count as numbers; then a longer run of distinct values.
local entries = { 0.5, -0.5, 1, -1, 2, -2, 0.25, "0.25", -0.0078125, 0.9999999 }
for _, v in ipairs(S.pattern(2000)) do entries[#entries + 1] = v end
local values = {}
for i, v in ipairs(entries) do values[i] = S.to16(tonumber(v)) end
values[10] = 32766 -- 0.9999999 stays below 1 in single precision

-- Left and right of 1500 frames: two different runs, the right one
-- reversed, so no frame has equal sides and a swap would show.
local pattern = S.pattern(1500)
local interleaved, stereo = {}, {}
for i = 1, #pattern do
  local l, r = pattern[i], -pattern[#pattern + 1 - i] / 2
  interleaved[2 * i - 1], interleaved[2 * i] = l, r
  stereo[i] = { S.clamp16(S.to16(l) * 0.5), S.clamp16(S.to16(r) * 1) }
end

local e = S.expect()
e:segment("table sample", S.mono_out(values, 1, 1), { quiet = 2400 })
e:segment("stereo table sample", stereo, { quiet = 2400 })
e:write()

local id = S.check(ombrix.sampleFromMemory(entries, S.rate), "sampleFromMemory failed")
S.check(ombrix.soundPlay(id) == 1, "first sound id is not 1")
S.wait_heard(1)
S.wait_idle()
local pair = S.check(ombrix.sampleFromMemory(interleaved, S.rate, 2), "stereo sampleFromMemory failed")
local seconds, channels = ombrix.sampleProperties(pair)
S.check(channels == 2 and seconds == #pattern / S.rate, "stereo table stored as %s channels, %s s",
  tostring(channels), tostring(seconds))
S.check(ombrix.soundPlay(pair, 0.5, 1), "stereo soundPlay failed")
S.wait_heard(2)
ombrix.destroy()
