// The RIFF/WAVE headers as the WAV reader and the WAV decoder both read
// them: chunks walked up to "data", the format chunk checked.
#pragma once

#include <cstdint>

#include "sample/byte_source.h"

// The stream as the reader sees it: every byte comes through the source;
// when its length is known (a regular file, a block of memory), the number
// of bytes left in it bounds every allocation.
struct WavSource {
    ByteSource& bytes;
    bool lengthKnown;
    uint64_t left;         // bytes left in the source, when lengthKnown
    uint64_t consumed = 0; // bytes read so far

    // Up to count bytes into buffer; the number read. A short count means
    // the end of the stream (or an error), as with fread.
    uint32_t readSome(unsigned char* buffer, uint32_t count);
    bool readExact(unsigned char* buffer, uint32_t count) {
        return readSome(buffer, count) == count;
    }
    // Reads and drops count bytes; false when the stream ends first.
    bool skip(uint64_t count);
};

enum class WavEncoding {
    Unsigned8, // the zero line at 128
    Signed16,
    Signed24,
    Signed32,
    Float32,
    Float64,
};

struct WavFormat {
    uint16_t channels;
    uint32_t sampleRate;
    uint16_t bitsPerSample; // of the file: 8, 16, 24, 32 or 64
    WavEncoding encoding;
    uint32_t frameBytes() const { return channels * (bitsPerSample / 8u); }
};

// Reads the headers up to the start of the data chunk's bytes. Accepts
// integer PCM (tag 1, or extensible with the PCM sub-format) of 8, 16, 24
// or 32 bits and IEEE float (tag 3, or extensible with the float
// sub-format) of 32 or 64 bits, with at least one channel. Sets dataBytes
// to the data chunk's claimed size; false when the stream is refused.
bool readWavHeaders(WavSource& source, WavFormat& format, uint32_t& dataBytes);
