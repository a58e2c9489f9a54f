/*
 * Declares the factory for the engine that uses OpenAL.
 */
#pragma once
#include "engine.h"
namespace bench {
std::unique_ptr<Engine> makeOpenAlEngine();
}
