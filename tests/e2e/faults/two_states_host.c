/* Two Lua states in one process load the module and share its one device:
   what one state opens, stores and plays, the other sees and can stop;
   closing the state that opened it leaves the device open; a "destroy"
   from either closes it for both. Run inside with-pulse.sh, with LUA_CPATH
   finding ombrixRt.so. Prints "N passed, M failed". */
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
#include <stdio.h>

static int passed, failed;

/* Runs chunk in L; it must return true (or a message after false). */
static void expect(lua_State* L, const char* name, const char* chunk) {
    if (luaL_dostring(L, chunk) != 0) {
        fprintf(stderr, "FAIL %s: %s\n", name, lua_tostring(L, -1));
        ++failed;
    } else if (lua_gettop(L) < 1 || !lua_toboolean(L, 1)) {
        fprintf(stderr, "FAIL %s: %s\n", name,
                lua_gettop(L) > 1 && lua_isstring(L, 2) ? lua_tostring(L, 2) : "false");
        ++failed;
    } else {
        ++passed;
    }
    lua_settop(L, 0);
}

static lua_State* newState(void) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    return L;
}

int main(void) {
    lua_State* a = newState();
    lua_State* b = newState();
    const char* tone =
        "tone = {} for i = 1, 2205 do tone[i] = 0.2 * math.sin(i / 5) end return true";

    expect(a, "A loads the module", "require 'ombrixRt' return ombrix ~= nil");
    expect(b, "B loads the module", "require 'ombrixRt' return ombrix ~= nil");
    expect(a, "no device before create", "return ombrix.soundActive() == nil");
    expect(a, "A opens the device", "return ombrix.create(4, 22050, 512) == true");
    expect(a, "A builds a table", tone);
    expect(a, "A stores a sample and loops it",
           "s = ombrix.sampleFromMemory(tone, 22050) return s == 1 and ombrix.soundLoop(s) == 1");
    expect(b, "B sees the open device", "return ombrix.soundActive() == 1");
    expect(b, "B's create keeps it (4 tracks, not 8)",
           "if not ombrix.create(8) then return false end "
           "for i = 1, 3 do ombrix.soundLoop(1) end "
           "return ombrix.soundLoop(1) == nil, 'a fifth sound found a track'");
    expect(b, "B stops what A started", "return ombrix.soundStop(1) == 1");
    expect(b, "B sees A's sample",
           "local d, c, r = ombrix.sampleProperties(1) return c == 1 and r == 22050");
    expect(b, "B builds a table", tone);
    expect(b, "B stores the next id", "return ombrix.sampleFromMemory(tone, 22050) == 2");

    lua_close(a);
    a = NULL;
    expect(b, "the device outlives the state that opened it", "return ombrix.soundActive() == 3");
    expect(b, "and still starts sounds", "return ombrix.soundPlay(2) ~= nil");
    expect(b, "B destroys it", "ombrix.destroy() return ombrix.soundActive() == nil");

    a = newState();
    expect(a, "a new state loads the module",
           "require 'ombrixRt' return ombrix.soundActive() == nil");
    expect(a, "and opens a new device", "return ombrix.create() == true");
    expect(b, "which B sees", "return ombrix.soundActive() == 0");
    expect(b, "B destroys it from its side", "ombrix.destroy() return true");
    expect(a, "and A finds it gone", "return ombrix.soundActive() == nil");
    lua_close(a);
    lua_close(b);

    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
