// Byte-level WAV fixtures for the reader's tests: chunks built by hand, and
// a read function shaped like fread that reads them from memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "sample/audio_sample.h"

namespace wav_bytes {

inline std::string le16(uint16_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

inline std::string le32(uint32_t v) {
    return le16(static_cast<uint16_t>(v & 0xFFFF)) + le16(static_cast<uint16_t>(v >> 16));
}

// A chunk whose header claims the given size, followed by body as it is
// (no padding): for sizes that lie.
inline std::string chunkClaiming(const char* id, uint32_t claimed, const std::string& body) {
    return std::string(id, 4) + le32(claimed) + body;
}

// A well-formed chunk: header, body, and the pad byte after an odd body.
inline std::string chunk(const char* id, const std::string& body) {
    std::string c = chunkClaiming(id, static_cast<uint32_t>(body.size()), body);
    if (body.size() % 2) c += '\0';
    return c;
}

// The 16 bytes every format chunk begins with.
inline std::string formatFields(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    const uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

inline std::string fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    return chunk("fmt ", formatFields(tag, channels, rate, bits));
}

// The integer PCM and IEEE float sub-format GUIDs of an extensible chunk.
inline std::string subFormat(uint16_t code) {
    return le16(code) + std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
}

inline std::string fmtExtensible(uint16_t channels, uint32_t rate, uint16_t bits,
                                 uint16_t subFormatCode = 1) {
    return chunk("fmt ", formatFields(0xFFFE, channels, rate, bits) + le16(22) + le16(bits) +
                             le32(channels == 1 ? 0x4 : 0x3) + subFormat(subFormatCode));
}

inline std::string riff(const std::string& chunks) {
    return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// A canonical file: one 16-byte format chunk, then the data chunk.
inline std::string canonical(uint16_t channels, uint32_t rate, uint16_t bits,
                             const std::string& samples) {
    return riff(fmt(1, channels, rate, bits) + chunk("data", samples));
}

// Bytes 0, 1, 2, ... (mod 256): samples whose every byte can be checked.
inline std::string counting(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i & 0xFF);
    return s;
}

// A stream in memory. readWav passes the FILE* through to the read
// function untouched, so a pointer to this stands in for it.
struct MemoryStream {
    const std::string* bytes;
    size_t position = 0;
    unsigned long calls = 0;
};

inline size_t memoryRead(void* buffer, size_t size, size_t count, FILE* stream) {
    MemoryStream* m = reinterpret_cast<MemoryStream*>(stream);
    ++m->calls;
    if (size == 0) return 0;
    const size_t left = m->bytes->size() - m->position;
    const size_t elements = std::min<size_t>(count, left / size);
    std::memcpy(buffer, m->bytes->data() + m->position, elements * size);
    m->position += elements * size;
    return elements;
}

inline AudioSample* readFromMemory(const std::string& bytes) {
    MemoryStream stream{&bytes};
    return AudioSample::readWav(reinterpret_cast<FILE*>(&stream), memoryRead);
}

inline std::string recordBytes(const AudioSample& s) {
    return std::string(reinterpret_cast<const char*>(s.data), s.size);
}

} // namespace wav_bytes
