// AudioSample: a decoded sound held in memory, with its width conversion
// and volume scaling, and the WAV reader that builds one from a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class ByteSource;

// Shaped exactly like fread, so that loadWav can hand the C library's own
// function to readWav and tests can read from memory instead. size_t, as
// fread has it: the same type as unsigned long on 64-bit Linux, but not on
// 64-bit Windows, where long has 32 bits.
typedef size_t (*WavReadFunction)(void* buffer, size_t size, size_t count, FILE* stream);

class AudioSample {
  public:
    // Takes ownership of data, which must come from new unsigned char[].
    AudioSample(unsigned char* data, uint32_t size, uint16_t channels, uint32_t sampleRate,
                uint16_t bitsPerSample);
    // Deep copy: the copy owns a buffer of its own.
    AudioSample(const AudioSample& other);
    AudioSample& operator=(const AudioSample&) = delete;
    ~AudioSample();

    // Width of one sample value in bits. The encodings: 8 = unsigned bytes
    // with 128 as the zero line (as WAV stores them), 16 = signed 16-bit,
    // 32 = float in -1..1; all in the host's byte order.
    uint16_t bitsPerSample() const { return bitsPerSample_; }
    // Converts the samples in place to the given width. Only 16 is supported
    // as a target, from 8 (byte b becomes (b - 128) * 256), 16 (nothing to
    // do) and 32 (f * 32767 truncated, clipped to +-32767). Returns false
    // and prints a message for anything else; the record is then unchanged.
    bool bitsPerSample(unsigned short target);
    // Multiplies every sample in place by factor, clamped to full scale;
    // 8-bit samples are scaled around their zero line. Other widths are
    // left alone with a message.
    void volume(float factor);

    // Reads a RIFF/WAVE stream through read, which it calls exactly as it
    // would call fread; returns a new record owned by the caller, or null.
    // Neither opens nor closes the stream. Accepts integer PCM (plain or
    // extensible) of 8, 16, 24 or 32 bits with at least one channel; 24-
    // and 32-bit samples come back as a 32-bit float record. A data chunk
    // longer than the stream gives the whole frames that are there.
    static AudioSample* readWav(FILE* stream, WavReadFunction read);
    // The same from a source's current position to its end, whose length
    // bounds every allocation (a file's bytes held in memory, say).
    static AudioSample* readWav(ByteSource& source);
    // Opens fileName, reads it with readWav's rules and closes it again;
    // the file's length bounds every allocation.
    static AudioSample* loadWav(const std::string& fileName);

    unsigned char* data;
    uint32_t size;
    uint16_t channels;
    uint32_t sampleRate;

  private:
    uint16_t bitsPerSample_;
};
