// The reason the most recent call of this thread failed: the message that
// "lastError" returns. Every other function of the table sets it when it
// could not do what was asked (it returns nothing, or false) and clears it
// when it could, on its way out: after every luaL_check* of the call, so
// that an argument error leaves the message of the call before.
//
// One message per thread, like errno: two threads that drive the device
// from their own Lua states each read the reason of their own last call.
// A fixed buffer, so that setting it can neither allocate nor throw.
#pragma once

#include <cstdio>

// mingw's GCC takes "printf" for msvcrt's format, which has no %zu; its
// C++ runtime prints through mingw's own printf, which it names here.
#ifdef __MINGW_PRINTF_FORMAT
#define OMBRIX_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define OMBRIX_PRINTF_FORMAT printf
#endif

struct lua_State;

namespace ombrix_lua {

// The call did what was asked: lastError() gives nil.
void clearLastError() noexcept;
// The call failed for this reason (printf-style; a longer message is cut).
void setLastError(const char* format, ...) noexcept
    __attribute__((format(OMBRIX_PRINTF_FORMAT, 1, 2)));
// The message, or null after a call that succeeded.
const char* lastErrorMessage() noexcept;

// One result shape: the call failed for want of a device; no result.
int noDevice() noexcept;
// One result shape: the call failed with the message already set; no result.
inline int failed() noexcept {
    return 0;
}

// "lastError": the message as a string, or nil.
int lastError(lua_State* L);

} // namespace ombrix_lua
