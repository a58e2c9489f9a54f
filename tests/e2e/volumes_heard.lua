-- Per-sound volumes and master volumes scale what is heard: every value is
-- (value * master) * volume, clamped to 16 bits and truncated toward zero.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()
local unpack = unpack or table.unpack -- a global in 5.1 and LuaJIT only

S.create()
local entries, values = S.stored_pattern(1500)

-- left volume, right volume, master volumes as given to "volume"
local cases = {
  { "defaults", nil, nil, nil },
  { "half and quarter", 0.5, 0.25, nil },
  { "one master for both", 1, 1, { 0.5 } },
  { "masters apart", 1, 1, { 0.25, 0.75 } },
  { "both scaled", 0.5, 2, { 0.5, 0.25 } },
  { "negative volume flips", -0.5, 1, { 1 } },
  { "amplified clamps", 1, 1, { 4, 3 } },
  { "left silenced", 0, 1, { 1, 1 } },
}

local e = S.expect()
for _, c in ipairs(cases) do
  local ml, mr = 1, 1
  if c[4] then ml = c[4][1]; mr = c[4][2] or c[4][1] end
  e:segment(c[1], S.mono_out(values, ml * (c[2] or 1), mr * (c[3] or 1)))
end
e:write()

local id = S.check(ombrix.sampleFromMemory(entries, S.rate), "sampleFromMemory failed")
for n, c in ipairs(cases) do
  if c[4] then ombrix.volume(unpack(c[4])) end
  S.check(ombrix.soundPlay(id, c[2], c[3]), "soundPlay failed in %s", c[1])
  S.wait_idle()
  -- The next case changes the masters: this sound must have left the mixer.
  S.wait_heard(n)
end
ombrix.destroy()
