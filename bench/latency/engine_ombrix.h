/*
 * Declares the factory for the engine driven through Lua.
 */
#pragma once
#include "engine.h"
namespace bench {
std::unique_ptr<Engine> makeOmbrixEngine(const std::string& moduleDir);
}
