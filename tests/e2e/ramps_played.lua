-- Plays the ramp shapes that ramp_shapes.py checks in the capture, one
-- segment after another on a constant level (every frame 0.5 of full
-- scale), each segment ended by silence:
--   1. a loop at volumes 1 and 0.5; a glide to 0.5 and 1 over 0.1 s,
--      replaced midway by a glide to 0.25 and 0.25 over 0.01 s; then a
--      stop that fades out over 0.01 s;
--   2. a loop at 0.5 and 1 fading in over 0.01 s; the masters gliding to
--      2 and 0.5 over 0.01 s; then a stop that fades out over 0.01 s;
--   3 and 4 below, pauses and resumes.
-- The sleeps only space the steps: the checker finds each ramp where it
-- starts.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()

S.check(ombrix.create(8, 48000, 1024), "create failed")
local level = {}
for i = 1, 4800 do level[i] = 0.5 end
local id = S.check(ombrix.sampleFromMemory(level, 48000), "sampleFromMemory failed")

local sound = S.check(ombrix.soundLoop(id, 1, 0.5), "soundLoop failed")
ombrix.sleep(0.05)
S.check(ombrix.soundUpdate(sound, 0.5, 1, 0, 1, 0.1), "soundUpdate failed")
ombrix.sleep(0.03)
S.check(ombrix.soundUpdate(sound, 0.25, 0.25, 0, 1, 0.01), "soundUpdate failed")
ombrix.sleep(0.05)
S.check(ombrix.soundStop(sound, 0.01), "soundStop failed")
S.wait_idle()
ombrix.sleep(0.2)

sound = S.check(ombrix.soundLoop(id, 0.5, 1, 0, 1, 0.01), "soundLoop failed")
ombrix.sleep(0.05)
ombrix.volume(2, 0.5, 0.01)
ombrix.sleep(0.05)
S.check(ombrix.soundStop(sound, 0.01), "soundStop failed")
S.wait_idle()
ombrix.volume(1, 1)
ombrix.sleep(0.2)

-- 3 and 4. A counting sample (frame i holds i + 1) played once, paused
-- and resumed: at once (each half heard exactly), then with the default
-- fades, pausing and resuming every sound.
local count = {}
for i = 1, 20000 do count[i] = (i + 0.5) / 32767 end
local counting = S.check(ombrix.sampleFromMemory(count, 48000), "sampleFromMemory failed")
sound = S.check(ombrix.soundPlay(counting), "soundPlay failed")
ombrix.sleep(0.1)
S.check(ombrix.soundPause(sound, 0), "soundPause failed")
ombrix.sleep(0.2)
S.check(ombrix.soundActive() == 1, "a paused sound counts")
S.check(ombrix.soundResume(sound, 0), "soundResume failed")
S.wait_idle()
ombrix.sleep(0.2)
sound = S.check(ombrix.soundPlay(counting), "soundPlay failed")
ombrix.sleep(0.1)
ombrix.soundPause()
ombrix.sleep(0.2)
ombrix.soundResume()
S.wait_idle()
ombrix.sleep(0.2)
ombrix.destroy()
