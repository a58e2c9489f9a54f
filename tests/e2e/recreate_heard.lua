-- "destroy" then "create" gives a fresh device: no samples, ids issued
-- from 1 again, all tracks free and master volumes back at 1.0.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()

local entries, values = S.stored_pattern(1500)

local e = S.expect()
e:segment("first device, master 0.5", S.mono_out(values, 0.5, 0.5), { quiet = 2400 })
e:segment("second device, master 1.0 again", S.mono_out(values, 1, 1), { quiet = 2400 })
e:write()

S.check(ombrix.create(4, S.rate, S.buffer), "create failed")
local first = S.check(ombrix.sampleFromMemory(entries, S.rate), "sampleFromMemory failed")
S.check(first == 1, "first sample id is %s", tostring(first))
S.check(ombrix.sampleFromMemory(entries, S.rate) == 2, "second sample id is not 2")
ombrix.volume(0.5)
S.check(ombrix.soundLoop(2, 0, 0), "soundLoop failed") -- silent, still looping at destroy
S.check(ombrix.soundPlay(first) == 2, "sound id is not 2")
S.wait_heard(1)

ombrix.destroy()
S.check(ombrix.soundActive() == nil, "soundActive answers without a device")
S.check(ombrix.sampleProperties(first) == nil, "sampleProperties answers without a device")

S.check(ombrix.create(4, S.rate, S.buffer), "second create failed")
S.check(ombrix.soundActive() == 0, "the new device has sounds playing")
S.check(ombrix.sampleProperties(first) == nil, "a sample survived destroy")
S.check(ombrix.sampleProperties(2) == nil, "a sample survived destroy")
local again = S.check(ombrix.sampleFromMemory(entries, S.rate), "sampleFromMemory failed")
S.check(again == 1, "sample ids did not start again at 1 (got %s)", tostring(again))
S.check(ombrix.soundPlay(again) == 1, "sound ids did not start again at 1")
S.wait_heard(2)
ombrix.destroy()
