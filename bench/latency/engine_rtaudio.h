#pragma once
#include "engine.h"
namespace bench {
std::unique_ptr<Engine> makeRtAudioEngine(unsigned numberOfBuffers);
}
