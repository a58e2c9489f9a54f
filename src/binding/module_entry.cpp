// The module's entry: what `require "ombrixRt"` calls. It registers the
// functions in the global table "ombrix" (reusing the table when
// one stands there already) and opens no device.

#include "binding/binding_functions.h"
#include "binding/last_error.h"
#include "binding/lua_boundary.h"

extern "C" __attribute__((visibility("default"))) int luaopen_ombrixRt(lua_State* L) {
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
