// WavWriter: a 16-bit stereo PCM WAV file written as frames come (in
// writes of 64 KiB: a write can fail for frames given earlier), its
// header's sizes filled in when it is finished.
//
// Single-threaded. Errors are kept, not thrown: the first one is written
// to standard error with the owner's name, and the file takes no frames
// after it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class WavWriter {
  public:
    // Creates (or empties) fileName for frames at rate per second; ok()
    // says whether it could, error() why not.
    WavWriter(const std::string& fileName, uint32_t rate);
    // Finishes the file if finish was not called.
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool ok() const { return file != nullptr && failure.empty(); }
    const std::string& fileName() const { return name; }
    const std::string& error() const { return failure; }

    // Appends frames interleaved stereo frames; false once the file has
    // failed (this call's write or an earlier one's) or is full (a WAV
    // holds at most 4 GiB of frames).
    bool write(const short* frames, unsigned count) noexcept;
    // Writes the frames still gathered and the header's sizes and closes
    // the file; false when any write failed.
    bool finish() noexcept;
    uint64_t frames() const { return written; }

  private:
    bool fail(const char* what) noexcept;
    // Writes the bytes gathered; false (the writer failed) when the file
    // did not take them all.
    bool flush() noexcept;

    std::FILE* file = nullptr;
    std::string name;
    std::string failure;
    // The bytes not yet written (the header first) and how many are used.
    std::vector<unsigned char> pending;
    size_t used = 0;
    uint64_t written = 0;
    uint32_t rate = 0;
};
