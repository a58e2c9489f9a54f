// Loading by name: the bytes are written to a .ogg file and loaded
// through DeviceAudio::sampleFromFile, registry and loader included.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::scratchFile("ogg");
    static fuzz::CheckingDevice* device = new fuzz::CheckingDevice;
    if (!fuzz::writeFile(path, data, size)) return 0;
    device->sampleFromFile(path, size % 2 ? 0.7f : 1.0f);
    return 0;
}
