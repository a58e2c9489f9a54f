// The real tools that the loader tests compare with: the commands that
// write the fixtures, their output read back, and a record's or a
// decoder's samples as 16-bit words.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sample/audio_sample.h"
#include "sample/sample_decoder.h"
#include "sample/test_files.h"

namespace sound_tools {

// What a shell command prints on its standard output (its errors are
// dropped); empty when it cannot be run.
inline std::string output(const std::string& command) {
    return host_system::shellOutput("{ " + command + "; } 2>/dev/null </dev/null");
}

// A shell command line, pipes included, run silently; true when it exits 0.
inline bool sh(const std::string& command) {
    return test_files::run("{ " + command + "; }");
}

// The command with each placeholder of fills ({o}, {i}...) replaced by its
// text wherever it stands, in the order given: the commands that write a
// test's files.
inline std::string filled(std::string command,
                          std::initializer_list<std::pair<const char*, std::string>> fills) {
    for (const auto& [key, text] : fills) {
        const size_t length = std::strlen(key);
        for (size_t at = command.find(key); at != std::string::npos;
             at = command.find(key, at + text.size()))
            command.replace(at, length, text);
    }
    return command;
}

// Frames, channels and rate of a file as sox reports them: the frames
// counted from sox's own decode (its header estimate can be off).
struct Shape {
    uint64_t frames;
    unsigned channels;
    unsigned rate;
};

inline Shape soxShape(const std::string& path) {
    const unsigned channels =
        static_cast<unsigned>(std::stoul("0" + output("soxi -c '" + path + "'")));
    const unsigned rate = static_cast<unsigned>(std::stoul("0" + output("soxi -r '" + path + "'")));
    const uint64_t bytes =
        std::stoull("0" + output("sox '" + path + "' -t raw -e signed -b 16 - | wc -c"));
    return {channels ? bytes / 2 / channels : 0, channels, rate};
}

inline std::vector<int16_t> words(const std::string& bytes) {
    std::vector<int16_t> w(bytes.size() / 2);
    if (!w.empty()) std::memcpy(w.data(), bytes.data(), w.size() * 2);
    return w;
}

// The record's samples as the store keeps them: converted to 16 bits (on a
// copy) when they are not already.
inline std::vector<int16_t> words(const AudioSample& sample) {
    AudioSample copy(sample);
    if (copy.bitsPerSample() != 16 && !copy.bitsPerSample(16)) return {};
    return words(std::string(reinterpret_cast<const char*>(copy.data), copy.size));
}

// What a decoder gives from where it stands to its end, read in pieces of
// these sizes in turn (frames), as words.
inline std::vector<int16_t> decoded(SampleDecoder& decoder, const std::vector<size_t>& pieces) {
    std::vector<int16_t> out, buffer;
    for (size_t i = 0;; ++i) {
        const size_t want = pieces[i % pieces.size()];
        buffer.resize(want * decoder.channels());
        const size_t got = decoder.read(buffer.data(), want);
        out.insert(out.end(), buffer.begin(), buffer.begin() + got * decoder.channels());
        if (got == 0) return out;
    }
}

// A raw 16-bit file written by a reference decoder, as words.
inline std::vector<int16_t> rawWords(const std::string& path) {
    return words(test_files::readFile(path));
}

// The largest difference between two runs of words of the same length.
inline int maxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    int most = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
        if (d > most) most = d;
    }
    return most;
}

// Expects load to refuse path as every loader refuses what it cannot
// decode: null, nothing printed, no file left open.
inline void expectRefusedSilently(AudioSample* (*load)(const std::string&),
                                  const std::string& path) {
    const int descriptors = test_files::openDescriptors();
    testing::internal::CaptureStderr();
    std::unique_ptr<AudioSample> s(load(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(test_files::openDescriptors(), descriptors);
}

} // namespace sound_tools
