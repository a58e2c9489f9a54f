// DeviceAudioFile: opening the file, rendering the sleeps into it and
// finishing it.

#include "device/device_audio_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

// Why the last construction failed, for the script to read beside the
// message on standard error.
char g_openFailure[512];

} // namespace

const char* DeviceAudioFile::openFailure() noexcept {
    return g_openFailure;
}

DeviceAudio* DeviceAudioFile::create(unsigned nTracks, unsigned frequency, unsigned chunkSize,
                                     const std::string& fileName) {
    if (s_instance) return s_instance;
    DeviceAudioFile* device = new DeviceAudioFile(nTracks, frequency, chunkSize, fileName);
    if (device->outputRate.load() != 0) {
        s_instance = device;
        return device;
    }
    delete device; // the base destructor leaves s_instance null
    return nullptr;
}

DeviceAudioFile::DeviceAudioFile(unsigned nTracks, unsigned frequency, unsigned chunkSize,
                                 const std::string& fileName) {
    g_openFailure[0] = '\0';
    if (!device_format::accepted("DeviceAudioFile", frequency, chunkSize, g_openFailure,
                                 sizeof g_openFailure))
        return;
    if (!engine.allocate(nTracks, frequency)) {
        std::snprintf(g_openFailure, sizeof g_openFailure, "%u tracks cannot be allocated",
                      nTracks);
        return;
    }
    buffer.resize(2 * static_cast<size_t>(chunkSize));
    chunk = chunkSize;
    writer.reset(new WavWriter(fileName, frequency));
    if (!writer->ok()) {
        std::snprintf(g_openFailure, sizeof g_openFailure, "cannot write %s: %s", fileName.c_str(),
                      writer->error().c_str());
        std::fprintf(stderr, "DeviceAudioFile ERROR: %s!\n", g_openFailure);
        writer.reset();
        return;
    }
    outputRate.store(frequency);
}

DeviceAudioFile::~DeviceAudioFile() {
    if (writer && !writer->finish() && !reported)
        std::fprintf(stderr, "DeviceAudioFile ERROR: %s: %s!\n", writer->fileName().c_str(),
                     writer->error().c_str());
    // No render runs any more: the samples can go.
    engine.clear();
}

bool DeviceAudioFile::sleepRendered(double seconds) {
    engine.endSwitch();
    if (!writer) return false;
    const double rate = outputRate.load(std::memory_order_relaxed);
    // Counted in frames, not in whole microseconds, so that many short
    // sleeps render what one long one does (60 of 1/60 s, one second),
    // with a millionth of a frame's allowance for the rounding of the
    // script's doubles (10000 of 0.0003 s hold 3 s).
    pending += seconds * rate;
    const double whole = std::floor(pending + 1e-6);
    uint64_t frames = whole > 0.0 ? static_cast<uint64_t>(whole) : 0;
    pending -= static_cast<double>(frames);
    while (frames > 0) {
        const unsigned n = static_cast<unsigned>(std::min<uint64_t>(frames, chunk));
        // The master volumes as they stand when the pass starts, as a live
        // buffer takes them.
        engine.renderWhole(mixContext(), buffer.data(), n);
        if (!writer->write(buffer.data(), n) && !reported) {
            std::fprintf(stderr, "DeviceAudioFile ERROR: %s: %s!\n", writer->fileName().c_str(),
                         writer->error().c_str());
            reported = true;
        }
        frames -= n;
    }
    return true;
}
