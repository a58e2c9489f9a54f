-- A script that ends, or calls os.exit, while its device plays and without
-- "destroy": the process must still exit with status 0. The mixer thread is
-- still running while the interpreter and the C runtime shut down.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()
local how = arg and arg[1] or "end"

S.create()
local id = S.check(ombrix.sampleFromMemory(S.pattern(4800), S.rate), "sampleFromMemory failed")
for _ = 1, 4 do S.check(ombrix.soundLoop(id, 0.1, 0.1, 0.001, 0.7), "soundLoop failed") end
S.check(ombrix.soundPlay(id), "soundPlay failed")
ombrix.sleep(0.05)
S.check(ombrix.soundActive() == 5, "not all sounds play")
if how == "os.exit" then os.exit(0) end
