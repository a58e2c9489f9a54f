// DeviceAudio: the abstract audio device every script call goes through,
// its loader registry, and the pointer to the one live device.
#pragma once

#include "mix/sound_ref.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "sample/format_table.h"

class AudioSample;
class HeldBytes;

class DeviceAudio {
  public:
    // The one live device, or null. Read and written on the script thread.
    static DeviceAudio* s_instance;

    virtual ~DeviceAudio();

    // Script thread only. Loads fileName by its extension and stores it
    // through sampleFromMemory; 0 on any failure.
    virtual unsigned sampleFromFile(const std::string& fileName, float volume);
    virtual unsigned sampleFromMemory(const AudioSample& sample, float volume) = 0;
    // Script thread only. A sample of fileName whose sounds decode it piece
    // by piece while they play, when its format can be decoded so; any
    // other file is loaded whole, as sampleFromFile does. 0 on failure.
    // This device loads every file whole.
    virtual unsigned sampleFromFileStreamed(const std::string& fileName, float volume);
    // Script thread only. Loads a whole sound file's bytes, held in memory,
    // with the format table's row for extension (without the dot, any
    // case), as sampleFromFile loads the same file: the same record, stored
    // through sampleTakeOver. 0 on any failure, also for an extension that
    // only a loader added by the host knows (loaders read files by name).
    unsigned sampleFromBytes(const void* data, size_t size, const std::string& extension,
                             float volume);
    // Script thread only. As sampleFromFileStreamed for bytes in memory: a
    // sample whose sounds decode bytes in place while they play. The owner
    // keeps bytes readable while the sample lives and, after it, until
    // bytes.readers() is 0 (releaseBytes). This device loads them whole.
    virtual unsigned sampleFromBytesStreamed(const HeldBytes& bytes, const std::string& extension,
                                             float volume);
    // Script thread only. Destroys the samples streamed from bytes and
    // frees what no buffer can read any more; called until bytes.readers()
    // is 0 by an owner that is about to free them. This device has none.
    virtual void releaseBytes(const HeldBytes& bytes) noexcept;
    // Script thread only. Stores a record that the caller gives up, as
    // sampleFromMemory would store a copy of it; a device may keep the
    // record itself instead of copying it. This one copies.
    virtual unsigned sampleTakeOver(std::unique_ptr<AudioSample> sample, float volume);
    virtual bool sampleDestroy(unsigned sample) = 0;
    virtual const AudioSample* sample(unsigned sample) const;
    // Script thread only. Times (fadeIn, ramp, fade) are in seconds; 0, a
    // negative time or NaN means at once, as the calls without them do. A
    // sound is named by its id or its handle (mix/sound_ref.h).
    virtual unsigned soundPlay(unsigned sample, float volumeLeft, float volumeRight,
                               float disparity, float pitch, float fadeIn) = 0;
    virtual unsigned soundLoop(unsigned sample, float volumeLeft, float volumeRight,
                               float disparity, float pitch, float fadeIn) = 0;
    virtual bool soundUpdate(SoundRef sound, float volumeLeft, float volumeRight, float disparity,
                             float pitch, float ramp) = 0;
    virtual bool soundStop(SoundRef sound, float fade) = 0;
    virtual void soundStop() = 0;
    // Pauses a heard sound or resumes a paused one; false when the sound is
    // not in that state. Without a sound: every one.
    virtual bool soundPause(SoundRef sound, float fade) = 0;
    virtual bool soundResume(SoundRef sound, float fade) = 0;
    virtual void soundPauseAll(float fade) = 0;
    virtual void soundResumeAll(float fade) = 0;
    virtual unsigned soundActive() const = 0;
    // Script thread only. A playing sound's read position in seconds of
    // its sample's time and whether it is paused; false when the id names
    // no sound. This device has none.
    virtual bool soundPosition(SoundRef sound, double& seconds, bool& paused) const;
    // Script thread only. Moves a playing sound to seconds of its sample;
    // false when the id names no sound or seconds lies outside [0, length].
    // This device has none.
    virtual bool soundSeek(SoundRef sound, double seconds);
    // Script thread only. A playing sound's sample length in seconds;
    // false when the id names no sound. This device has none.
    virtual bool soundLength(SoundRef sound, double& seconds) const;
    // Script thread only. The number of a handle of the sound on sound's
    // track, or 0 when none is there (or sound is a handle of an earlier
    // one).
    virtual uint64_t soundHandle(SoundRef sound) const = 0;
    // Script thread only, from "sleep". A device whose time passes only
    // while the script sleeps (a file) renders that many seconds (0 to
    // 4294.967295) and returns true; a live device returns false, and the
    // caller sleeps.
    virtual bool sleepRendered(double seconds);

    // ---- why an operation failed: asked after it returned 0 or false ----
    // Script thread only. The number of tracks, and of those holding a
    // sound (whether or not the stream runs). This device has none.
    virtual unsigned trackCount() const;
    virtual unsigned tracksInUse() const;
    // The file a streamed sample's sounds decode, or null for any other id.
    virtual const std::string* streamedFile(unsigned sample) const;
    // The file a playing streamed sound decodes, or null for any other.
    virtual const std::string* soundStreamedFile(SoundRef sound) const;
    // Where a sound's envelope heads: kSoundHeard, kSoundPaused or
    // kSoundFadingOut, or kSoundNone when the id names no playing sound.
    enum SoundCourse { kSoundNone, kSoundHeard, kSoundPaused, kSoundFadingOut };
    virtual SoundCourse soundCourse(SoundRef sound) const;

    // Script thread only ("volume"). Sets the master volumes, gliding to
    // them over seconds (0, negative or NaN: at once).
    void masterVolume(float left, float right, float seconds);

    // Adds a loader for an extension (without its dot, any case); false and
    // no change when the extension already has one.
    bool loaderRegister(Loader loader, const std::string& extension);
    bool loaderAvailable(const std::string& extension) const;

    // Frames per second of the running stream; 0 until it has started.
    std::atomic<uint32_t> outputRate;
    // Written by the script thread ("volume"), read by the mixer once per
    // buffer; each is a single lock-free 32-bit store.
    std::atomic<float> masterVolumeLeft;
    std::atomic<float> masterVolumeRight;
    // The frames the last change glides over, and a count bumped by every
    // change after the volumes are stored (release): the mixer starts a
    // glide when it sees a new count.
    std::atomic<uint32_t> masterRampFrames;
    std::atomic<uint32_t> masterSerial;

  protected:
    DeviceAudio();

    std::map<std::string, Loader> loaders;
};

static_assert(std::atomic<uint32_t>::is_always_lock_free, "outputRate must be lock-free");
static_assert(std::atomic<float>::is_always_lock_free, "master volumes must be lock-free");
