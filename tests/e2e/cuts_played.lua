-- Cuts a loud low sine (100 Hz at 0.9 of full scale) at arbitrary phases,
-- each way a sound can be cut: soundStop, a soundStop that cuts a fade,
-- soundStop of everything, sampleDestroy, and last "destroy" while it
-- plays and right after each of the cuts. cut_steps.py checks the capture for clicks. The sleeps only space
-- the cuts at phases the script does not choose.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()

-- Buffers of 512 frames: a third of the 4 ms tails cross from one buffer
-- into the next, and the stream keeps two of them queued (256 kept only
-- 16 ms, which a busy machine outran in every recording).
S.check(ombrix.create(8, 48000, 512), "create failed")
local wave = {}
for i = 1, 480 do wave[i] = 0.9 * math.sin(2 * math.pi * (i - 1) / 480) end
local function sine() return S.check(ombrix.sampleFromMemory(wave, 48000), "sampleFromMemory failed") end

local s = sine()
local cuts = {
  function(id) ombrix.soundStop(id) end,
  function(id) ombrix.soundStop(id, 0.05); ombrix.sleep(0.013); ombrix.soundStop(id) end,
  function() ombrix.soundStop() end,
  function() ombrix.sampleDestroy(s); s = sine() end,
}
for round = 1, 3 do
  for n, cut in ipairs(cuts) do
    local id = S.check(ombrix.soundLoop(s), "soundLoop failed")
    ombrix.sleep(0.05 + 0.0071 * (round * 4 + n))
    cut(id)
    S.wait_idle()
    ombrix.sleep(0.05)
  end
end
-- "destroy" while the sound plays, and right after each cut: the cut
-- sound was heard in the last buffer, and its tail (or the sound itself,
-- kept for a switch) still has to fade out. destroy used to close the
-- stream at once when no sound played any more, cutting it off whole.
local finals = {
  function() end,
  function(id) ombrix.soundStop(id) end,
  function() ombrix.soundStop() end,
  function() ombrix.sampleDestroy(s) end,
}
for n, before in ipairs(finals) do
  if n > 1 then
    S.check(ombrix.create(8, 48000, 512), "create failed")
    s = sine()
  end
  local id = S.check(ombrix.soundLoop(s), "soundLoop failed")
  ombrix.sleep(0.1 + 0.0071 * n)
  before(id)
  ombrix.destroy()
end
