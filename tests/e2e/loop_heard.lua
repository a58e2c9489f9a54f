-- A looping sound repeats its sample back to back until it is stopped, and
-- is silent from then on.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()

S.create()
local entries, values = S.stored_pattern(100)

local seconds = 0.6
local e = S.expect()
-- At least half the time it ran, in whole repetitions; any phase at the
-- start (the loop may join a buffer being mixed).
e:segment("loop of 100 frames", S.mono_out(values, 0.5, 1),
          { rep = math.floor(S.rate * seconds / 2 / #values), late = #values - 1, quiet = S.rate / 2 })
e:write()

local id = S.check(ombrix.sampleFromMemory(entries, S.rate), "sampleFromMemory failed")
local sound = S.check(ombrix.soundLoop(id, 0.5), "soundLoop failed")
for _ = 1, 6 do
  ombrix.sleep(seconds / 6)
  S.check(ombrix.soundActive() == 1, "the loop stopped by itself")
end
S.check(ombrix.soundStop(sound) == 1, "soundStop did not answer 1")
S.check(ombrix.soundActive() == 0, "still active after soundStop")
S.check(ombrix.soundStop(sound) == nil, "a second soundStop answered")
S.wait_heard(1)
ombrix.destroy()
