-- Pitch resamples by linear interpolation: 0.5 plays twice as long, with
-- the midpoints between frames; 2 plays every other frame.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()

S.create()
local entries, a = S.stored_pattern(1000)
local n = #a

local half = {} -- read position j/2
for j = 0, 2 * n - 1 do
  local k = math.floor(j / 2)
  local v
  if j % 2 == 0 or k + 1 == n then v = a[k + 1] else v = S.trunc(a[k + 1] / 2 + a[k + 2] / 2) end
  half[#half + 1] = { v, v }
end
local double = {} -- read position 2j
for j = 0, n / 2 - 1 do double[#double + 1] = { a[2 * j + 1], a[2 * j + 1] } end

local e = S.expect()
e:segment("pitch 0.5: " .. 2 * n .. " frames", half, { quiet = 2400 })
e:segment("pitch 2: " .. n / 2 .. " frames", double, { quiet = 2400 })
e:write()

local id = S.check(ombrix.sampleFromMemory(entries, S.rate), "sampleFromMemory failed")
S.check(ombrix.soundPlay(id, 1, 1, 0, 0.5), "soundPlay failed")
S.wait_idle()
S.wait_heard(1)
S.check(ombrix.soundPlay(id, 1, 1, 0, 2), "soundPlay failed")
S.wait_heard(2)
ombrix.destroy()
