-- Plays the WAV file given as the first argument once at pitch 1 on a
-- device of 8 tracks at 48000 frames/s in buffers of 512 frames, and
-- closes the device once the mixer has finished it. tone_spectrum.py
-- records and measures what is heard.
local S = dofile(os.getenv("OMBRIX_E2E_DIR") .. "/e2e_support.lua")
local ombrix = S.load_module()

local wav = assert(arg[1], "usage: resampled_tone.lua FILE.wav")
S.check(ombrix.create(8, 48000, 512), "create failed")
local id = S.check(ombrix.sampleFromFile(wav), "sampleFromFile failed: %s", wav)
S.check(ombrix.soundPlay(id, 1, 1, 0, 1), "soundPlay failed")
S.wait_idle()
ombrix.destroy()
