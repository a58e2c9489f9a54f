// The module as a script sees it: a Lua 5.1 state that requires ombrixRt
// and calls its functions.
#include "engine_ombrix.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

class OmbrixEngine final : public Engine {
  public:
    explicit OmbrixEngine(std::string moduleDir) : moduleDir_(std::move(moduleDir)) {}
    ~OmbrixEngine() override { close(); }

    std::string name() const override { return "ombrix"; }

    bool open(unsigned rate, unsigned frames, std::string* error) override {
        L_ = luaL_newstate();
        luaL_openlibs(L_);
        const std::string setup = "package.cpath = '" + moduleDir_ +
                                  "/?.so;' .. package.cpath\n"
                                  "require 'ombrixRt'\n";
        if (!run(setup, error)) return false;
        char call[128];
        const char* tracks = std::getenv("OMBRIX_BENCH_TRACKS");
        std::snprintf(call, sizeof call, "return ombrix.create(%d, %u, %u)",
                      tracks ? std::atoi(tracks) : 8, rate, frames);
        if (!run(call, error, 1)) return false;
        const bool ok = lua_toboolean(L_, -1);
        lua_pop(L_, 1);
        if (!ok && error) *error = "ombrix.create returned false";
        // The play call is looked up once, so that a trial times the call
        // itself rather than the compiler.
        run("play_ = function() return ombrix.soundPlay(sample_) end\n"
            "loop_ = function(g, d, p) return ombrix.soundLoop(sample_, g, g, d, p) end",
            error);
        return ok;
    }

    bool load(const std::vector<int16_t>& mono, unsigned rate) override {
        lua_newtable(L_); // t
        for (size_t i = 0; i < mono.size(); ++i) {
            // Exact in the table conversion: v / 32767 * 32767 truncates
            // back to v or v - 1; the sound only has to be non-silent.
            lua_pushnumber(L_, mono[i] / 32767.0);
            lua_rawseti(L_, -2, static_cast<int>(i + 1));
        }
        lua_setglobal(L_, "samples_");
        char call[96];
        std::snprintf(
            call, sizeof call,
            "sample_ = ombrix.sampleFromMemory(samples_, %u) samples_ = nil return sample_", rate);
        std::string error;
        if (!run(call, &error, 1)) return false;
        const bool ok = lua_isnumber(L_, -1);
        lua_pop(L_, 1);
        return ok;
    }

    bool play() override {
        lua_getglobal(L_, "play_");
        if (lua_pcall(L_, 0, 1, 0) != 0) {
            lua_pop(L_, 1);
            return false;
        }
        const bool ok = lua_isnumber(L_, -1);
        lua_pop(L_, 1);
        return ok;
    }

    int loop(int voices, float gain) override {
        // The mixer's general path (fractional positions, interpolation,
        // disparity) when OMBRIX_BENCH_PITCH or OMBRIX_BENCH_DISPARITY ask
        // for it; the default, pitch 1 and no disparity, is what the peers
        // play.
        const char* p = std::getenv("OMBRIX_BENCH_PITCH");
        const char* d = std::getenv("OMBRIX_BENCH_DISPARITY");
        const double pitch = p ? std::atof(p) : 1.0;
        const double disparity = d ? std::atof(d) : 0.0;
        int started = 0;
        for (int i = 0; i < voices; ++i) {
            lua_getglobal(L_, "loop_");
            lua_pushnumber(L_, gain);
            lua_pushnumber(L_, disparity);
            lua_pushnumber(L_, pitch);
            if (lua_pcall(L_, 3, 1, 0) != 0) {
                lua_pop(L_, 1);
                break;
            }
            started += lua_isnumber(L_, -1) ? 1 : 0;
            lua_pop(L_, 1);
        }
        return started;
    }

    void stopAll() override {
        std::string error;
        run("ombrix.soundStop()", &error);
    }

    void close() override {
        if (!L_) return;
        std::string error;
        run("ombrix.destroy()", &error);
        lua_close(L_);
        L_ = nullptr;
    }

  private:
    bool run(const std::string& code, std::string* error, int results = 0) {
        if (luaL_loadstring(L_, code.c_str()) != 0 || lua_pcall(L_, 0, results, 0) != 0) {
            if (error) *error = lua_tostring(L_, -1);
            lua_pop(L_, 1);
            return false;
        }
        return true;
    }

    std::string moduleDir_;
    lua_State* L_ = nullptr;
};

} // namespace

std::unique_ptr<Engine> makeOmbrixEngine(const std::string& moduleDir) {
    return std::make_unique<OmbrixEngine>(moduleDir);
}

} // namespace bench
