-- A short piece for ombrix: a pad from an Ogg Vorbis file, a plucked
-- string from a WAV file and a melody built from a Lua table, with
-- panning (left/right volumes), disparity (one side a little late) and
-- pitch (one sample, many notes).
--
--   lua5.1 examples/demo.lua MEDIA_DIR [RATE]
--
-- MEDIA_DIR holds pluck.wav and pad.ogg (tools/demo.sh makes them).
-- package.cpath must find ombrixRt.so.
require("ombrixRt")

local dir = arg[1] or "."
local rate = tonumber(arg[2] or "48000")

if not ombrix.create(16, rate, 1024) then
  io.stderr:write("demo: no audio output could be opened\n")
  os.exit(1)
end

-- A soft tone at 220 Hz built from a table of numbers:
-- a sine with a few overtones and a decaying envelope.
local function tone(seconds)
  local t, n = {}, math.floor(rate * seconds)
  local w = 2 * math.pi * 220 / rate
  for i = 1, n do
    local env = math.exp(-4 * i / n) * math.min(1, i / 200)
    t[i] = env * (0.5 * math.sin(w * i) + 0.2 * math.sin(2 * w * i) + 0.1 * math.sin(3 * w * i))
  end
  return t
end

local melody = assert(ombrix.sampleFromMemory(tone(0.8), rate), "sampleFromMemory failed")
local pluck = assert(ombrix.sampleFromFile(dir .. "/pluck.wav"), "cannot load pluck.wav")
local pad = assert(ombrix.sampleFromFile(dir .. "/pad.ogg", 0.6), "cannot load pad.ogg")

local function show(id, what)
  local seconds, channels, srate, bits = ombrix.sampleProperties(id)
  print(string.format("  %-22s %.2f s, %d channel(s), %d Hz, %d bits", what, seconds, channels, srate, bits))
end
print("samples:")
show(melody, "melody (from a table)")
show(pluck, "pluck.wav")
show(pad, "pad.ogg (factor 0.6)")

-- Semitones above 220 Hz to pitch factors.
local function pitch(semitones) return 2 ^ (semitones / 12) end

-- The pad loops under everything, a little wider on the right.
local padSound = assert(ombrix.soundLoop(pad, 0.3, 0.3, 0.0004), "soundLoop failed")
print("pad looping (sound " .. padSound .. ")")

-- The melody walks from the left speaker to the right one.
local notes = { 0, 3, 7, 12, 10, 7, 3, 5, 7, 0 }
for i, n in ipairs(notes) do
  local pan = (i - 1) / (#notes - 1)
  ombrix.soundPlay(melody, 0.6 * (1 - pan), 0.6 * pan, 0, pitch(n))
  if i % 2 == 1 then
    -- The pluck answers an octave lower, its right side 1.5 ms late.
    ombrix.soundPlay(pluck, 0.35, 0.35, 0.0015, pitch(-12 + n))
  end
  ombrix.sleep(0.28)
end

-- A chord in the middle, each voice with its own disparity.
for k, n in ipairs({ 0, 4, 7, 12 }) do
  ombrix.soundPlay(melody, 0.25, 0.25, (k - 2.5) * 0.0006, pitch(n))
end
ombrix.soundPlay(pluck, 0.35, 0.35, -0.002, 0.5)
print("chord: " .. ombrix.soundActive() .. " sounds playing")
ombrix.sleep(1.0)

-- The pad fades out (soundUpdate sets all four parameters at once).
for step = 10, 1, -1 do
  ombrix.soundUpdate(padSound, 0.03 * step, 0.03 * step, 0.0004)
  ombrix.sleep(0.08)
end
ombrix.soundStop(padSound)

-- Let the last notes ring out, then let the output drain before closing.
while ombrix.soundActive() > 0 do ombrix.sleep(0.05) end
ombrix.sleep(0.3)
ombrix.destroy()
print("done")
