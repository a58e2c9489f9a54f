// AudioSample: a decoded sound held in memory, with its width conversion
// and volume scaling, and the WAV reader that builds one from a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Shaped exactly like fread, so that loadWav can hand the C library's own
// function to readWav and tests can read from memory instead.
typedef unsigned long (*WavReadFunction)(void* buffer, unsigned long size, unsigned long count,
                                         FILE* stream);

class AudioSample {
  public:
    // Takes ownership of data, which must come from new unsigned char[].
    AudioSample(unsigned char* data, uint32_t size, uint16_t channels, uint32_t sampleRate,
                uint16_t bitsPerSample);
    // Deep copy: the copy owns a buffer of its own.
    AudioSample(const AudioSample& other);
    AudioSample& operator=(const AudioSample&) = delete;
    ~AudioSample();

    // Width of one sample value in bits.
    uint16_t bitsPerSample() const { return m_bitsPerSample; }
    // Converts the samples in place to the given width. Only 16 is supported
    // as a target, from 8 (unsigned bytes), 16 and 32 (float). Returns false
    // and prints a message for anything else; the record is then unchanged.
    bool bitsPerSample(unsigned short target);
    // Multiplies every sample in place by factor, clamped to full scale.
    void volume(float factor);

    // Reads a RIFF/WAVE stream through read; returns a new record owned by
    // the caller, or null. Neither opens nor closes the stream.
    static AudioSample* readWav(FILE* stream, WavReadFunction read);
    // Opens fileName, reads it with readWav and closes it again.
    static AudioSample* loadWav(const std::string& fileName);

    unsigned char* data;
    uint32_t size;
    uint16_t channels;
    uint32_t sampleRate;

  private:
    uint16_t m_bitsPerSample;
};
