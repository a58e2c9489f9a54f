// The module's entry: what `require "ombrixRt"` calls. It registers the
// functions in the global table "ombrix" (reusing the table when
// one stands there already) and opens no device.

#include "binding/binding_functions.h"
#include "binding/last_error.h"
#include "binding/lua_boundary.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#define OMBRIX_EXPORT __declspec(dllexport)
#else
#define OMBRIX_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// The device outlives the Lua state (no finaliser closes it), so its audio
// thread may still run the module's code when the interpreter unloads its
// C libraries at lua_close: the module must stay loaded until the process
// exits. On Linux -z nodelete does that at link time; on Windows the
// module pins itself the first time it is opened.
void pinModule() {
#ifdef _WIN32
    HMODULE self;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&pinModule), &self);
#endif
}

} // namespace

extern "C" OMBRIX_EXPORT int luaopen_ombrixRt(lua_State* L) {
    pinModule();
    static const luaL_Reg funcs[] = {
        {"create", ombrix_lua::create},
        {"destroy", ombrix_lua::destroy},
        {"loaderAvailable", ombrix_lua::loaderAvailable},
        {"volume", ombrix_lua::volume},
        {"sleep", ombrix_lua::sleep},
        {"sampleFromFile", ombrix_lua::sampleFromFile},
        {"sampleFromBytes", ombrix_lua::sampleFromBytes},
        {"sampleFromMemory", ombrix_lua::sampleFromMemory},
        {"sampleDestroy", ombrix_lua::sampleDestroy},
        {"sampleProperties", ombrix_lua::sampleProperties},
        {"soundPlay", ombrix_lua::soundPlay},
        {"soundLoop", ombrix_lua::soundLoop},
        {"soundUpdate", ombrix_lua::soundUpdate},
        {"soundStop", ombrix_lua::soundStop},
        {"soundPause", ombrix_lua::soundPause},
        {"soundResume", ombrix_lua::soundResume},
        {"soundActive", ombrix_lua::soundActive},
        {"lastError", ombrix_lua::lastError},
        {"soundPosition", ombrix_lua::soundPosition},
        {"soundSeek", ombrix_lua::soundSeek},
        {"soundHandle", ombrix_lua::soundHandle},
        {nullptr, nullptr},
    };
    ombrix_lua::registerGlobalTable(L, "ombrix", funcs); /* ombrix */
    return 1;
}
