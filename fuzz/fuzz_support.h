// Shared pieces of the fuzz programs: a scratch file per process and a
// small device that keeps nothing but checks every record it is handed.
#pragma once

#include "device/device_audio.h"
#include "sample/audio_sample.h"
#include "sample/byte_source.h"
#include "sample/whole_file_decode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace fuzz {

// A file name in the scratch directory ($TMPDIR or /tmp), one per process
// so that parallel jobs do not share it.
inline std::string scratchFile(const char* extension) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/ombrix-fuzz-" + std::to_string(getpid()) +
           "." + extension;
}

inline bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Reads every byte of a record, so that a buffer shorter than its size
// shows under ASan. A loader must never hand out a record the rest of the
// system divides by: no channels, or less than a byte a sample.
inline unsigned touch(const AudioSample& s) {
    unsigned sum = 0;
    for (uint32_t i = 0; i < s.size; ++i)
        sum += s.data[i];
    if (s.channels == 0 || s.bitsPerSample() < 8) std::abort();
    return sum;
}

// Stores nothing: copies, scales and converts as the real store does, reads
// the result and throws it away.
class CheckingDevice : public DeviceAudio {
  public:
    unsigned sampleFromMemory(const AudioSample& sample, float volume) override {
        touch(sample);
        AudioSample copy(sample);
        if (volume != 1.0f) copy.volume(volume);
        if (copy.bitsPerSample() != 16 && copy.bitsPerSample(16)) touch(copy);
        touch(copy);
        return ++stored;
    }
    bool sampleDestroy(unsigned) override { return false; }
    unsigned soundPlay(unsigned, float, float, float, float, float) override { return 0; }
    unsigned soundLoop(unsigned, float, float, float, float, float) override { return 0; }
    bool soundUpdate(SoundRef, float, float, float, float, float) override { return false; }
    bool soundStop(SoundRef, float) override { return false; }
    void soundStop() override {}
    bool soundPause(SoundRef, float) override { return false; }
    bool soundResume(SoundRef, float) override { return false; }
    void soundPauseAll(float) override {}
    void soundResumeAll(float) override {}
    unsigned soundActive() const override { return 0; }
    uint64_t soundHandle(SoundRef) const override { return 0; }

    unsigned stored = 0;
};

// One input through a decoder from memory, as the loaders run it on a
// file: the whole stream into a record, which is read back; then, from a
// rewind, a few pieces as a streaming reader takes them.
template <class Decoder> void decodeFromMemory(const uint8_t* data, size_t size) {
    std::unique_ptr<Decoder> decoder = Decoder::open(memorySource(data, size));
    if (!decoder) return;
    AudioSample* sample = decodeWhole(*decoder, size);
    if (sample) {
        if (sample->bitsPerSample() != 16) std::abort();
        touch(*sample);
        delete sample;
    }
    if (!decoder->rewind()) return;
    int16_t piece[4096];
    const size_t frames = sizeof piece / sizeof piece[0] / decoder->channels();
    for (int i = 0; i < 4 && decoder->read(piece, frames > 0 ? frames : 1) > 0; ++i) {
    }
}

} // namespace fuzz
