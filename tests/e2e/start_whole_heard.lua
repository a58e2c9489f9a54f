-- A sound played right after "create" is heard from its very first frame.
-- A server joining a fresh stream can swallow the head of it, so the device
-- begins every stream with a few milliseconds of silence before "create"
-- returns; without that lead-in this sound lost its first 2 to 90 frames.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()

local entries, values = S.stored_pattern(2000)

local e = S.expect()
e:segment("first sound after create", S.mono_out(values, 1, 1), { late = 0, quiet = 2400 })
e:write()

S.create()
local id = S.check(ombrix.sampleFromMemory(entries, S.rate), "sampleFromMemory failed")
S.check(ombrix.soundPlay(id), "soundPlay failed")
S.wait_heard(1)
ombrix.destroy()
