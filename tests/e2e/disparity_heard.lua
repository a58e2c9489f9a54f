-- Disparity delays one side: a positive one the right side, a negative one
-- the left, by output rate * disparity frames (truncated).
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()

S.create()
local entries, a = S.stored_pattern(1200)
local n = #a

local d = 1 / 128 -- exact in single precision
local shift = S.trunc(S.rate * d)

local function lagged(lagLeft)
  local out = {}
  for j = 0, n + shift - 1 do
    local early = j < n and a[j + 1] or 0
    local late = (j >= shift) and a[j - shift + 1] or 0
    if lagLeft then out[#out + 1] = { late, early } else out[#out + 1] = { early, late } end
  end
  return out
end

local e = S.expect()
e:segment(string.format("disparity %+g s: right %d frames late", d, shift), lagged(false), { quiet = 2400 })
e:segment(string.format("disparity %+g s: left %d frames late", -d, shift), lagged(true), { quiet = 2400 })
e:write()

local id = S.check(ombrix.sampleFromMemory(entries, S.rate), "sampleFromMemory failed")
S.check(ombrix.soundPlay(id, 1, 1, d), "soundPlay failed")
S.wait_idle()
S.wait_heard(1)
S.check(ombrix.soundPlay(id, 1, 1, -d), "soundPlay failed")
S.wait_heard(2)
ombrix.destroy()
