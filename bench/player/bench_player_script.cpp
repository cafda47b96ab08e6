// The script engine's guards, measured in the real engine:
//  - stop latency: how long the "run" button's stop takes against scripts busy in Lua, in long
//    C calls and in loops of them (median and worst of several stops each);
//  - the price of the stop points: a loop of function calls and a pattern-heavy loop, timed by the
//    script itself, in the engine and in a plain interpreter state with the shipped library.
//   bench_player_script [stops per script]   (default 20)

#include <stdlib.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchstats.h"
#include "player/globalcontext.h"
#include "player/script.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string g_folder;

std::string ReadLog() {
    std::ifstream in(g_folder + "lua_script.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteScript(const std::string& text) {
    std::ofstream(g_folder + "script.lua", std::ios::binary | std::ios::trunc) << text;
}

// Waits (up to a minute) for a line holding `marker`; returns what follows it on the line.
std::string WaitFor(const std::string& marker) {
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    while (Clock::now() < deadline) {
        const std::string log = ReadLog();
        const size_t at = log.rfind(marker);
        if (at != std::string::npos) {
            const size_t end = log.find('\n', at);
            if (end != std::string::npos) return log.substr(at + marker.size(), end - at - marker.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::fprintf(stderr, "no '%s' in the script log\n", marker.c_str());
    std::exit(1);
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The loops whose speed the stop points may cost; each prints its seconds after `marker`.
const char* const kWorkloads[][2] = {
    {"calls",
     "local function f(x) return x + 1 end local t0 = os.clock() local x = 0 "
     "for i = 1, 5000000 do x = f(x) end logd('calls ' .. (os.clock() - t0))"},
    {"patterns",
     "local s = ('key = value, '):rep(20000) local t0 = os.clock() "
     "for i = 1, 10 do s:gsub('(%w+)%s*=%s*(%w+)', '%2=%1') end logd('patterns ' .. (os.clock() - t0))"},
    {"rep",
     "local t0 = os.clock() for i = 1, 200 do local s = ('ab'):rep(100000, ',') end "
     "logd('rep ' .. (os.clock() - t0))"},
};

// The seconds the plain state's last workload took, as its logd gave them.
double g_plainSeconds = -1;

// logd of the plain state: takes the seconds after the workload's name.
int PlainLogd(lua_State* L) {
    const std::string text = lua_tostring(L, 1);
    g_plainSeconds = std::atof(text.substr(text.find(' ') + 1).c_str());
    return 0;
}

// Targets, printed beside the figures. Closing the window stops the script: a stop within a tenth
// of a second is not seen as a wait. The stop points are a hook at every call and every 1000
// instructions: a loop made of nothing but calls pays one hook a call, and may run at half the
// plain interpreter's speed, no slower.
constexpr double kStopTargetMs = 100;
constexpr double kStopPointsTarget = 2;

}  // namespace

int main(int argc, char** argv) {
    const int stops = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-script-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    g_folder = pattern + "/";
    GlobalContext::Instance().programFolder = g_folder;
    std::printf("cores: %u, load %s\n", bench::Cores(), bench::LoadAverage().c_str());

    const char* const busy[][2] = {
        {"Lua loop", "while true do end"},
        {"looping message handler",
         "xpcall(function() while true do end end, function() while true do end end)"},
        {"pattern backtracking", "string.find(('a'):rep(60), ('a*'):rep(25) .. 'b')"},
        {"table.move 2^62", "table.move({}, 1, 2^62, 2)"},
        {"loop of 16 MB string.rep", "while true do local s = ('x'):rep(1 << 24) end"},
        {"loop of table.sort",
         "local t = {} for i = 1, 20000 do t[i] = -i end while true do table.sort(t) end"},
    };
    std::printf("stop latency, %d stops each (ms):\n", stops);
    int run = 0;
    for (const auto& [name, body] : busy) {
        std::vector<double> took;
        for (int i = 0; i < stops; ++i) {
            const std::string marker = "busy " + std::to_string(++run);
            WriteScript("function main() logd('" + marker + "') " + std::string(body) + " end\n");
            CScript::Instance().Start();
            WaitFor(marker);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto t0 = Clock::now();
            CScript::Instance().Stop();
            took.push_back(Ms(Clock::now() - t0));
        }
        std::sort(took.begin(), took.end());
        std::printf("  %-26s median %8.3f  worst %8.3f (target <= %.0f)\n", name, took[took.size() / 2],
                    took.back(), kStopTargetMs);
    }

    std::printf("workloads (s, as the script's os.clock measures them), engine against a plain state:\n");
    for (const auto& [name, script] : kWorkloads) {
        WriteScript(script);
        CScript::Instance().Start();
        const double engine = std::atof(WaitFor(std::string(name) + " ").c_str());
        CScript::Instance().Stop();
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        lua_register(L, "logd", PlainLogd);
        g_plainSeconds = -1;
        if (luaL_dostring(L, script) != LUA_OK) {
            std::printf("  %-9s plain state failed: %s\n", name, lua_tostring(L, -1));
        } else {
            std::printf("  %-9s engine %7.3f s, plain %7.3f s, engine / plain %.2f (target <= %.1f)\n", name,
                        engine, g_plainSeconds, g_plainSeconds > 0 ? engine / g_plainSeconds : 0.0,
                        kStopPointsTarget);
        }
        lua_close(L);
    }
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
    return 0;
}
