// DeviceAudio: the base of every device: its starting values, the loader
// registry, and loading a sample by file name.
#include "device/device_audio.h"

#include <memory>
#include <optional>

#include "mix/mix_kernels.h"
#include "sample/audio_sample.h"
#include "sample/byte_source.h"
#include "sample/file_extension.h"
#include "sample/load_failure.h"
#include "sample/to_lower.h"

// Turns a file name or a block of encoded bytes into a stored sample by decoding it into an
// AudioSample and passing that through sampleTakeOver to sampleFromMemory. Files are decoded by
// the registry the constructor fills from soundFormats, bytes by the format table directly. Both
// paths clear the noted load failure first and return 0 when nothing was loaded. The streamed
// variants here load whole, and the sound and track queries answer false, zero or null.
DeviceAudio* DeviceAudio::s_instance = nullptr;

DeviceAudio::DeviceAudio()
    : outputRate(0), masterVolumeLeft(1.0f), masterVolumeRight(1.0f), masterRampFrames(0),
      masterSerial(0) {
    for (const SoundFormat& format : soundFormats())
        loaderRegister(format.load, format.extension);
}

// Unconditional: whichever device goes away, no stale pointer stays behind.
DeviceAudio::~DeviceAudio() {
    s_instance = nullptr;
}

// The serial is raised last, with release order: a thread that reads the new serial with acquire
// also sees the gains and ramp length stored before it. Raised earlier, it could announce a change
// whose values are still the old ones. The ramp is converted to frames at the output rate of this
// moment.
void DeviceAudio::masterVolume(float left, float right, float seconds) {
    masterVolumeLeft.store(left);
    masterVolumeRight.store(right);
    masterRampFrames.store(mixRampFrames(seconds, outputRate.load()));
    masterSerial.fetch_add(1, std::memory_order_release);
}

// The first loader for an extension stays: a second one, even spelled in another case, is dropped
// and the answer is false.
bool DeviceAudio::loaderRegister(Loader loader, const std::string& extension) {
    return loaders.emplace(toLower(extension), loader).second;
}

bool DeviceAudio::loaderAvailable(const std::string& extension) const {
    return loaders.count(toLower(extension)) != 0;
}

unsigned DeviceAudio::sampleFromFile(const std::string& fileName, float volume) {
    // Whatever an attempt before this one noted (a streamed open that fell
    // back to loading whole) is not this load's cause.
    clearLoadFailure();
    const std::optional<std::string> extension = fileExtension(fileName);
    if (!extension) {
        noteLoadFailure(LoadFailure::NoExtension);
        return 0;
    }
    const auto entry = loaders.find(*extension);
    // loaderRegister stores a null loader unchecked, so a found entry may still have nothing to
    // call.
    if (entry == loaders.end() || !entry->second) {
        noteLoadFailure(LoadFailure::NoLoader);
        return 0;
    }

    std::unique_ptr<AudioSample> loaded(entry->second(fileName));
    if (!loaded) return 0;
    // The loaded record is the caller's to give: the device may keep it
    // rather than a copy.
    return sampleTakeOver(std::move(loaded), volume);
}

unsigned DeviceAudio::sampleFromFileStreamed(const std::string& fileName, float volume) {
    return sampleFromFile(fileName, volume);
}

bool DeviceAudio::soundPosition(SoundRef, double&, bool&) const {
    return false;
}

bool DeviceAudio::soundSeek(SoundRef, double) {
    return false;
}

// The length is left untouched; the script's soundSeek takes false to mean there is no such sound.
bool DeviceAudio::soundLength(SoundRef, double&) const {
    return false;
}

unsigned DeviceAudio::sampleFromBytes(const void* data, size_t size, const std::string& extension,
                                      float volume) {
    clearLoadFailure();
    // Loaders added through loaderRegister take a file name, so they play no part here.
    const SoundFormat* format = findSoundFormat(extension);
    if (!format) {
        noteLoadFailure(LoadFailure::NoLoader);
        return 0;
    }
    std::unique_ptr<AudioSample> loaded(format->loadSource(memorySource(data, size)));
    if (!loaded) return 0;
    return sampleTakeOver(std::move(loaded), volume);
}

unsigned DeviceAudio::sampleFromBytesStreamed(const HeldBytes& bytes, const std::string& extension,
                                              float volume) {
    return sampleFromBytes(bytes.data(), bytes.size(), extension, volume);
}

void DeviceAudio::releaseBytes(const HeldBytes&) noexcept {}

// The record is freed on return, so sampleFromMemory has to copy whatever it keeps.
unsigned DeviceAudio::sampleTakeOver(std::unique_ptr<AudioSample> sample, float volume) {
    return sampleFromMemory(*sample, volume);
}

const AudioSample* DeviceAudio::sample(unsigned) const {
    return nullptr;
}

unsigned DeviceAudio::trackCount() const {
    return 0;
}

unsigned DeviceAudio::tracksInUse() const {
    return 0;
}

const std::string* DeviceAudio::streamedFile(unsigned) const {
    return nullptr;
}

const std::string* DeviceAudio::soundStreamedFile(SoundRef) const {
    return nullptr;
}

bool DeviceAudio::sleepRendered(double) {
    return false;
}

DeviceAudio::SoundCourse DeviceAudio::soundCourse(SoundRef) const {
    return kSoundNone;
}
