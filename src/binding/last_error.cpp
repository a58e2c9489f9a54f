// The one place the reason of the last failed call is kept.
#include "binding/last_error.h"

#include "binding/lua_compat.h"

#include <cstdarg>
#include <cstdio>

namespace ombrix_lua {

namespace {

// Room for a long path and its cause.
constexpr int kMessageBytes = 1024;

thread_local char t_message[kMessageBytes];
thread_local bool t_failed = false;

} // namespace

void clearLastError() noexcept {
    t_failed = false;
}

void setLastError(const char* format, ...) noexcept {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(t_message, sizeof t_message, format, arguments);
    va_end(arguments);
    t_failed = true;
}

const char* lastErrorMessage() noexcept {
    return t_failed ? t_message : nullptr;
}

int noDevice() noexcept {
    setLastError("no device");
    return 0;
}

// The message of the call before this one; it changes nothing itself.
int lastError(lua_State* L) {
    const char* message = lastErrorMessage();
    if (message)
        lua_pushstring(L, message);
    else
        lua_pushnil(L);
    return 1;
}

} // namespace ombrix_lua
