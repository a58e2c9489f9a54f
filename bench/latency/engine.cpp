/*
 * Maps an engine name to the factory of its backend and returns null for any other name.
 */
#include "engine.h"

#include "engine_ombrix.h"
#include "engine_openal.h"
#include "engine_rtaudio.h"
#include "engine_sdl2mixer.h"

namespace bench {

std::unique_ptr<Engine> makeEngine(const std::string& name, const std::string& moduleDir) {
    if (name == "ombrix") return makeOmbrixEngine(moduleDir);
    if (name == "openal") return makeOpenAlEngine();
    if (name == "sdl2mixer") return makeSdl2MixerEngine();
    // The digits after the eight-character prefix become the buffer count: "rtaudio-4" gives 4.
    if (name.rfind("rtaudio-", 0) == 0)
        return makeRtAudioEngine(static_cast<unsigned>(std::stoul(name.substr(8))));
    return nullptr;
}

} // namespace bench
