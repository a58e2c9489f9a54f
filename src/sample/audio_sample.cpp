// AudioSample: construction, deep copy, width conversion and volume scaling.
#include "sample/audio_sample.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "sample/sample_conversion.h"

namespace {

// 8-bit samples are stored the WAV way: unsigned bytes with 128 as the zero
// line. Everything that interprets them goes through these two helpers.
constexpr int kZeroLine8 = 128;

// A 16-bit or float sample read from and written to the record's bytes,
// which need not be aligned for it.
template <class T> T loadAt(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T> void storeAt(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

} // namespace

AudioSample::AudioSample(unsigned char* data, uint32_t size, uint16_t channels, uint32_t sampleRate,
                         uint16_t bitsPerSample)
    : data(data), size(size), channels(channels), sampleRate(sampleRate),
      bitsPerSample_(bitsPerSample) {}

AudioSample::AudioSample(const AudioSample& other)
    : data(new unsigned char[other.size]), size(other.size), channels(other.channels),
      sampleRate(other.sampleRate), bitsPerSample_(other.bitsPerSample_) {
    if (size > 0) std::memcpy(data, other.data, size);
}

AudioSample::~AudioSample() {
    delete[] data;
}

bool AudioSample::bitsPerSample(unsigned short target) {
    if (target == 16 && bitsPerSample_ == 16) return true;

    if (target == 16 && bitsPerSample_ == 8) {
        // The doubled size must still fit the record's 32-bit size.
        if (size > std::numeric_limits<uint32_t>::max() / 2) return false;
        unsigned char* converted = new unsigned char[size * 2u];
        for (uint32_t i = 0; i < size; ++i)
            storeAt(converted + 2u * i, sample_conversion::from8(data[i]));
        delete[] data;
        data = converted;
        size *= 2u;
        bitsPerSample_ = 16;
        return true;
    }

    if (target == 16 && bitsPerSample_ == 32) {
        const uint32_t newSize = size / 2u;
        const uint32_t count = size / 4u;
        // Zeroed so that the byte left over from a size that is not a
        // multiple of 4 holds nothing stale.
        unsigned char* converted = new unsigned char[newSize]();
        for (uint32_t i = 0; i < count; ++i)
            storeAt(converted + 2u * i, sample_conversion::floatTo16(loadAt<float>(data + 4u * i)));
        delete[] data;
        data = converted;
        size = newSize;
        bitsPerSample_ = 16;
        return true;
    }

    std::fprintf(stderr,
                 "AudioSample::bitsPerSample ERROR: conversion from %i to %i bits not supported.\n",
                 static_cast<int>(bitsPerSample_), static_cast<int>(target));
    return false;
}

void AudioSample::volume(float factor) {
    switch (bitsPerSample_) {
    case 8:
        // Scaled around the zero line, so that a quiet 8-bit sound stays
        // quiet: v = b - 128 in -128..127, stored back as v + 128.
        for (uint32_t i = 0; i < size; ++i) {
            const int v = sample_conversion::scaleClamped(static_cast<int>(data[i]) - kZeroLine8,
                                                          factor, -128, 127);
            data[i] = static_cast<unsigned char>(v + kZeroLine8);
        }
        return;
    case 16:
        for (uint32_t i = 0; i + 1u < size; i += 2u) {
            const int v =
                sample_conversion::scaleClamped(loadAt<int16_t>(data + i), factor, -32768, 32767);
            storeAt(data + i, static_cast<int16_t>(v));
        }
        return;
    case 32:
        for (uint32_t i = 0; i + 3u < size; i += 4u) {
            float v = loadAt<float>(data + i) * factor;
            if (v > 1.0f)
                v = 1.0f;
            else if (v < -1.0f)
                v = -1.0f;
            storeAt(data + i, v);
        }
        return;
    default:
        std::fprintf(stderr, "AudioSample::changeVolume ERROR: %i bits per sample not supported.\n",
                     static_cast<int>(bitsPerSample_));
        return;
    }
}
