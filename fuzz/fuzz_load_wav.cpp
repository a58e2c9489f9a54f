// Loading by name: the bytes are written to a .wav file and loaded
// through DeviceAudio::sampleFromFile, registry and loader included, then
// read through the WAV decoder.
#include "fuzz_support.h"

#include "sample/format_table.h"
#include "sample/sample_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::scratchFile("wav");
    static fuzz::CheckingDevice* device = new fuzz::CheckingDevice;
    if (!fuzz::writeFile(path, data, size)) return 0;
    device->sampleFromFile(path, size % 2 ? 0.7f : 1.0f);
    // And piece by piece, as streaming reads it.
    if (std::unique_ptr<SampleDecoder> decoder = openSampleDecoder(path)) {
        int16_t piece[4096];
        const size_t frames = sizeof piece / sizeof piece[0] / decoder->channels();
        while (decoder->read(piece, frames > 0 ? frames : 1) > 0) {
        }
    }
    return 0;
}
