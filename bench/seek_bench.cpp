// How long a decoder takes to seek late into a 3-minute file of each
// format (WAV, Ogg Vorbis, FLAC, Opus, MP3: stereo music made here by sox
// and the encoders), and of the kinds of stream whose seeks go another
// way: MP3 layer 2 (MPEG-1 and MPEG-2), Opus 5.1 (several streams), and
// two that decode from frame 0 to seek, MP3 MPEG-2 layer 3 and Opus in
// SILK. The seek is as a streamed sound's decoder is moved on the decoding
// thread after soundSeek: SampleDecoder::seek to frames from the middle to
// the end, then the first read after it. Beside it, the same frames
// reached by decoding from frame 0 (a rewind and reads up to the frame),
// which is what a format without an exact seek does. A streamed sound may
// start up to 50 ms after its seek: the goal for every format.
//
// Usage: seek_bench   (files made in a temp dir; 20 s ones in quick mode)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_quick.h"
#include "sample/format_table.h"
#include "sample/sample_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Format {
    const char* name;
    const char* file;
    const char* encode; // {w}: the source WAV, {o}: the output
};

const Format kFormats[] = {
    {"WAV", "s.wav", "cp {w} {o}"},
    {"Ogg Vorbis", "s.ogg", "oggenc -Q -o {o} {w}"},
    {"FLAC", "s.flac", "flac -s -f -o {o} {w}"},
    {"Opus", "s.opus", "opusenc --quiet --bitrate 128 {w} {o}"},
    {"MP3", "s.mp3", "lame --quiet -b 192 {w} {o}"},
    {"MP2", "s2.mp3", "ffmpeg -v error -y -i {w} -f mp2 -c:a mp2 -b:a 192k {o}"},
    {"MP2 MPEG-2", "s3.mp3", "ffmpeg -v error -y -i {w} -ar 24000 -f mp2 -c:a mp2 -b:a 96k {o}"},
    {"MP3 MPEG-2", "s4.mp3", "lame --quiet -b 64 --resample 24 {w} {o}"},
    {"Opus 5.1", "s5.opus",
     "sox -M {w} {w} {w} {o}.wav && opusenc --quiet --bitrate 256 {o}.wav {o}"},
    {"Opus SILK", "s6.opus", "opusenc --quiet --bitrate 12 {w} {o}"},
};

std::string replaced(std::string s, const std::string& key, const std::string& value) {
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
        s.replace(at, key.size(), value);
    return s;
}

struct Times {
    double median = 0;
    double worst = 0;
};

Times summary(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

} // namespace

int main() {
    const bool quick = benchQuick();
    const int seconds = quick ? 20 : 180;
    char pattern[] = "/tmp/ombrix-seek-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("seek_bench: mkdtemp");
        return 1;
    }
    const std::string dir = pattern;
    const std::string wav = dir + "/source.wav";
    const std::string make = "sox -D -n -r 48000 -c 2 -b 16 '" + wav + "' synth " +
                             std::to_string(seconds) +
                             " sine 200:2000 pinknoise tremolo 2 40 vol 0.4";
    int status = std::system(make.c_str());

    // The frames sought: from the middle to near the end, each several
    // times, in an order that jumps back and forth.
    const std::vector<double> at =
        quick ? std::vector<double>{0.9} : std::vector<double>{0.5, 0.95, 0.7, 0.99, 0.6, 0.85};
    const int rounds = quick ? 1 : 3;

    std::printf("Seeking a %d s stereo file at 48000 Hz (ms: median / worst of %zu)\n", seconds,
                at.size() * static_cast<size_t>(rounds));
    std::printf("%-12s %20s %22s\n", "format", "seek, then a read", "from frame 0 to there");
    for (const Format& f : kFormats) {
        const std::string path = dir + "/" + f.file;
        const std::string encode =
            replaced(replaced(f.encode, "{w}", "'" + wav + "'"), "{o}", "'" + path + "'") +
            " >/dev/null 2>&1";
        std::unique_ptr<SampleDecoder> d;
        if (status == 0 && std::system(encode.c_str()) == 0) d = openSampleDecoder(path);
        if (!d) {
            std::fprintf(stderr, "seek_bench: cannot make or open %s\n", path.c_str());
            status = 1;
            continue;
        }
        std::vector<int16_t> piece(4096 * d->channels());
        std::vector<double> seek, fromStart;
        for (int r = 0; r < rounds; ++r) {
            for (double share : at) {
                const uint64_t frame =
                    static_cast<uint64_t>(share * static_cast<double>(d->frames()));
                Clock::time_point start = Clock::now();
                const bool sought = d->seek(frame) && d->read(piece.data(), 1024) == 1024;
                seek.push_back(msSince(start));
                start = Clock::now();
                bool read = d->rewind();
                for (uint64_t done = 0; read && done < frame;) {
                    const size_t want = static_cast<size_t>(std::min<uint64_t>(4096, frame - done));
                    read = d->read(piece.data(), want) == want;
                    done += want;
                }
                fromStart.push_back(msSince(start));
                if (!sought || !read) {
                    std::fprintf(stderr, "seek_bench: %s did not reach frame %llu\n", f.name,
                                 static_cast<unsigned long long>(frame));
                    status = 1;
                }
            }
        }
        const Times s = summary(seek), z = summary(fromStart);
        std::printf("%-12s %9.2f / %8.2f %11.2f / %8.2f\n", f.name, s.median, s.worst, z.median,
                    z.worst);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return status == 0 ? 0 : 1;
}
