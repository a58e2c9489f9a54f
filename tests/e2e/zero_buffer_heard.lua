-- "create" with a buffer size of 0 gives a device that plays. The audio
-- library, left to choose, kept 0-frame buffers on PulseAudio: its callback
-- thread spun on a whole core and no sound was ever heard.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()

local entries, values = S.stored_pattern(2000)

local e = S.expect()
e:segment("sound on a zero-buffer device", S.mono_out(values, 1, 1), { quiet = 2400 })
e:write()

S.check(ombrix.create(8, S.rate, 0), "create failed")
-- An idle device costs next to nothing.
local cpu = S.cpu_time()
ombrix.sleep(0.5)
cpu = S.cpu_time() - cpu
S.check(cpu < 0.2, "an idle device used %.2f s of CPU in 0.5 s", cpu)
local id = S.check(ombrix.sampleFromMemory(entries, S.rate), "sampleFromMemory failed")
S.check(ombrix.soundPlay(id), "soundPlay failed")
S.wait_heard(1)
ombrix.destroy()
