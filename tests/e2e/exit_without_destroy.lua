-- A script that ends, or calls os.exit, while its device plays and without
-- "destroy": the process must still exit with status 0. The mixer thread,
-- and the decoding thread of a streamed sound, are still running while the
-- interpreter and the C runtime shut down.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()
local how = arg and arg[1] or "end"

-- The scratch directory first: a shell command can take a while (under
-- Wine most of a tenth of a second), and the sounds below must still play.
local dir = assert(os.getenv("OMBRIX_TEST_TMP"), "OMBRIX_TEST_TMP is not set")
S.execute("mkdir -p '" .. dir .. "'")
S.create()
local id = S.check(ombrix.sampleFromMemory(S.pattern(4800), S.rate), "sampleFromMemory failed")
for _ = 1, 4 do S.check(ombrix.soundLoop(id, 0.1, 0.1, 0.001, 0.7), "soundLoop failed") end
-- Played once, and long enough to be playing still when the check below
-- counts it, however slowly the streamed sample is set up.
local once = S.check(ombrix.sampleFromMemory(S.pattern(2 * S.rate), S.rate), "sampleFromMemory failed")
S.check(ombrix.soundPlay(once), "soundPlay failed")
-- Two seconds of stereo WAV, streamed.
local frames = 2 * S.rate
-- A name of its own: the variants of this test, and the interpreters that
-- run them, run at the same time, and one writing the file while another
-- opens it made the open fail.
local unique = S.tmpname()
os.remove(unique)
local path = dir .. "/exit-stream-" .. unique:match("[^/]*$") .. ".wav"
S.write_stereo_wav(path, string.rep(S.u16(300) .. S.u16(-300), frames))
local streamed = S.check(ombrix.sampleFromFile(path, 1, true), "streaming failed")
S.check(ombrix.soundLoop(streamed, 0.1, 0.1), "soundLoop of the streamed sample failed")
os.remove(path) -- the sound has its decoder open; nothing is left behind
ombrix.sleep(0.05)
S.check(ombrix.soundActive() == 6, "not all sounds play")
if how == "os.exit" then os.exit(0) end
