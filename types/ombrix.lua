---@meta ombrixRt

-- Editor annotations for the Lua module ombrixRt (Lua Language Server).
-- Add this directory to "Lua.workspace.library" in .luarc.json:
--   { "workspace.library": ["/path/to/ombrix/types"], "runtime.version": "Lua 5.1" }
-- (or "Lua 5.2", "Lua 5.3", "Lua 5.4", "LuaJIT": whichever the build is for).
-- Nothing here runs: the real functions live in ombrixRt.so.
--
-- Without an open device (before a successful ombrix.create, or after
-- ombrix.destroy) every function except create, destroy and sleep returns
-- nothing, hence the optional results below.

---The table that `require "ombrixRt"` returns and also stores in the global
---`ombrix`.
---@class ombrix
ombrix = {}

---Opens the one audio device on the default output: `nTracks` mixing
---tracks, `rate` frames per second, buffers of `bufferSize` frames.
---A position that does not hold a number takes its default. Answers true
---when a device is open now (also when one was open already; its settings
---then stay as they are), false when none could be opened: no audio server
---or device, a rate outside 8000..384000, a buffer size above 65536 frames,
---or a track count that cannot be allocated. The cause is written to stderr.
---With a string `wavFile` the device renders into that WAV file (16-bit
---stereo at `rate`) instead of playing: time then passes only inside
---ombrix.sleep, which renders its seconds' frames at once, and destroy
---finishes the file; false when the file cannot be written.
---@param nTracks? integer number of mixing tracks, default 8
---@param rate? integer output rate in frames per second, default 22050
---@param bufferSize? integer frames per buffer, default 1024
---@param wavFile? string a WAV file to render into instead of playing
---@return boolean open
function ombrix.create(nTracks, rate, bufferSize, wavFile) end

---Closes the device: fades the output out over 4 ms while anything is heard
---(waiting for that to play), stops the stream, frees every sample and
---sound. Harmless without a device; ignores its arguments.
function ombrix.destroy() end

---Whether a loader is registered for a file-name extension, given without
---its dot, in any letter case ("wav", "OGG").
---@param extension string
---@return boolean? available nil without a device
function ombrix.loaderAvailable(extension) end

---Sets the master volumes: one argument sets both channels, two set left
---and right. Not limited: 0 silences, above 1 amplifies.
---@param left number left volume, or both when it is the only argument
---@param right? number right volume
---@param ramp? number seconds over which both glide there from where they are; absent, 0 or less: at once
---@overload fun(both: number)
function ombrix.volume(left, right, ramp) end

---Blocks the script for `seconds` (0 to about 4295 s) while sounds go on
---playing. Needs no device. On a device that renders into a file it
---renders those seconds into the file instead of waiting.
---@param seconds number
function ombrix.sleep(seconds) end

---Loads a WAV (8/16/24/32-bit integer PCM, 32/64-bit float), Ogg Vorbis
---(.ogg, .oga), FLAC, Opus or MP3 file, chosen by the extension, optionally scaled by `volume`, and returns its sample id.
---`volume`, when given, must be a number. With `stream` true only the
---headers are read, and each sound of the sample decodes the file while it
---plays, about a second of it in memory at a time (for music, ambience,
---long speech).
---@param path string
---@param volume? number factor applied to every value, default 1.0
---@param stream? boolean true to stream the file instead of loading it whole
---@return integer? sample nil when the file cannot be loaded or without a device
function ombrix.sampleFromFile(path, volume, stream) end

---Loads a whole sound file given as its bytes in a string (what
---`io.open(f, "rb"):read("*a")` or `love.filesystem.read` return), in the
---format `extension` names as a file name's would ("wav", "ogg", "oga",
---"flac", "opus", "mp3", any case, without the dot). Volume, streaming and
---results are those of `sampleFromFile`. A streamed sample reads the string
---in place, never a copy, and keeps it alive for as long as it lives.
---@param bytes string the file's bytes
---@param extension string the format, as a file extension
---@param volume? number factor applied to every value, default 1.0
---@param stream? boolean true to stream from the string instead of loading it whole
---@return integer? sample nil when the bytes cannot be loaded or without a device
function ombrix.sampleFromBytes(bytes, extension, volume, stream) end

---Builds a 16-bit sample from numbers between -1 and 1, played at `rate`
---frames per second, one value per key from 1 to the largest positive
---whole-number key (a hole is a value of 0). Without `channels` each value
---is a mono frame; with it the values are interleaved frames of that many
---channels (left, right, left, ... for 2). Returns its sample id.
---@param values number[] the values, in order
---@param rate integer the sample's own rate in frames per second
---@param channels? integer values in each frame, 1 to 8; default 1
---@return integer? sample nil for an empty table, a non-table, a bad channel count, values that do not fill whole frames, or without a device
function ombrix.sampleFromMemory(values, rate, channels) end

---Removes a sample, stopping every sound that plays it (each fades out over
---its next 4 ms without holding its track).
---@param sample integer
---@return boolean? removed false when the id names no sample; nil without a device
function ombrix.sampleDestroy(sample) end

---Describes a stored sample.
---@param sample integer
---@return number? seconds duration; nil (and nothing else) for an unknown id
---@return integer? channels
---@return integer? rate frames per second
---@return integer? bits bits per sample as stored (16)
function ombrix.sampleProperties(sample) end

---Plays a sample once on the lowest free track and returns the sound id
---(the track's number, 1-based; reused once the sound has ended).
---A position that does not hold a number takes its default.
---@param sample integer
---@param volumeLeft? number gain in the left channel, default 1.0
---@param volumeRight? number gain in the right channel, default 1.0
---@param disparity? number seconds one side lags: > 0 delays the right, < 0 the left; default 0.0
---@param pitch? number speed factor (the sign is ignored), default 1.0
---@param fadeIn? number seconds over which the sound rises from silence; absent, 0 or less: at once
---@return integer? sound nil for an unknown sample, when every track is busy, or without a device
function ombrix.soundPlay(sample, volumeLeft, volumeRight, disparity, pitch, fadeIn) end

---As soundPlay, but the sample repeats until the sound is stopped.
---@param sample integer
---@param volumeLeft? number default 1.0
---@param volumeRight? number default 1.0
---@param disparity? number seconds, default 0.0
---@param pitch? number default 1.0
---@param fadeIn? number seconds, as for soundPlay
---@return integer? sound
function ombrix.soundLoop(sample, volumeLeft, volumeRight, disparity, pitch, fadeIn) end

---Changes a playing sound. All four values are replaced: one left out
---goes back to its default, not to its current value.
---@param sound integer a sound id, or a handle from soundHandle (nil once its sound has ended)
---@param volumeLeft? number default 1.0
---@param volumeRight? number default 1.0
---@param disparity? number seconds, default 0.0
---@param pitch? number default 1.0
---@param ramp? number seconds over which the four glide from where they are; absent, 0 or less: at once
---@return 1? done the number 1, or nil when the sound is not playing or is fading out to stop
function ombrix.soundUpdate(sound, volumeLeft, volumeRight, disparity, pitch, ramp) end

---Stops one sound, or every sound when called without arguments. The track
---is free at once; the sound fades out over its next 4 ms on its own.
---@param sound integer a sound id, or a handle from soundHandle (nil once its sound has ended)
---@param fade? number seconds over which it fades out first, holding its track; absent, 0 or less: at once (then the 4 ms)
---@return 1? done the number 1, or nil when the sound was not playing
---@overload fun()
function ombrix.soundStop(sound, fade) end

---Pauses a playing sound, or every one when called without arguments: it
---fades out, then keeps its track and its place, and counts as active.
---@param sound integer
---@param fade? number seconds, default 0.005; 0 or less: at once
---@return 1? done the number 1, or nil when the sound is not playing unpaused
---@overload fun()
function ombrix.soundPause(sound, fade) end

---Resumes a paused sound, or every one when called without arguments,
---from exactly where its pause left it, fading in.
---@param sound integer
---@param fade? number seconds, default 0.005; 0 or less: at once
---@return 1? done the number 1, or nil when the sound is not paused
---@overload fun()
function ombrix.soundResume(sound, fade) end

---The number of sounds playing.
---@return integer? count nil without a device
function ombrix.soundActive() end

---Why the most recent ombrix call on this thread returned nothing, or
---false, when it could not do what was asked: a short message such as
---"music.ogg: No such file or directory", "no free track: all 8 in use"
---or "no device". nil when that call succeeded. A call that raised an
---argument error leaves the message of the call before it.
---@return string? message
function ombrix.lastError() end

---Where a playing sound reads, in seconds of its sample's own time, as of
---the last buffer mixed (within [0, length) for a looping sound), and
---whether it is paused. `ombrix.soundPosition(h) ~= nil` asks whether the
---sound of handle h still plays.
---@param sound integer a sound id, or a handle from soundHandle (nil once its sound has ended)
---@return number? seconds nil when the id names no sound
---@return boolean? paused
function ombrix.soundPosition(sound) end

---Moves a sound to seconds of its sample at the next buffer; seconds
---outside [0, length] are refused. Seeking a sound that does not loop to its
---length ends it; seeking a paused one moves where it resumes.
---@param sound integer a sound id, or a handle from soundHandle (nil once its sound has ended)
---@param seconds number
---@return 1? done the number 1, or nil when refused
function ombrix.soundSeek(sound, seconds) end

---A handle of the sound now playing on the sound's track: the track's id
---plus 2^32 times the count of the sounds that track has started. Every
---function that takes a sound takes it, and refuses it once that sound
---has ended or its track plays another, where an id would reach the new
---sound: `local h = ombrix.soundHandle(ombrix.soundPlay(s))`.
---@param sound integer a sound id or a handle
---@return integer? handle nil when no sound plays there (or the handle's sound has ended), or without a device
function ombrix.soundHandle(sound) end

return ombrix
