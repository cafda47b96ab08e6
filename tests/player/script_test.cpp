// The script engine's fence, its lifecycle and its pacing.
#include <lua.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "player/script.h"
#include "tests/player/scripttestfixture.h"

namespace {

using scripttest::ScriptTest;

// Every name the script can reach, as the script itself reports its type.
TEST_F(ScriptTest, ScriptSeesOnlyTheFencedLibraries) {
    // Each name maps to the type the script must report for it; "nil" means the name is hidden,
    // and a dotted name is looked up one table at a time from _G.
    const std::map<std::string, std::string> expected = {
        {"io", "nil"},           {"package", "nil"},     {"debug", "nil"},         {"require", "nil"},
        {"dofile", "nil"},       {"loadfile", "nil"},    {"os.execute", "nil"},    {"os.exit", "nil"},
        {"os.getenv", "nil"},    {"os.remove", "nil"},   {"os.rename", "nil"},     {"os.tmpname", "nil"},
        {"os.setlocale", "nil"}, {"string", "table"},    {"table", "table"},       {"math", "table"},
        {"utf8", "table"},       {"coroutine", "table"}, {"os.clock", "function"}, {"os.time", "function"},
        {"os.date", "function"}, {"load", "function"},   {"pcall", "function"},    {"print", "function"},
        {"curpath", "function"}, {"touch", "function"},  {"keyevent", "function"}, {"logd", "function"},
        {"findpic", "function"}, {"cmppic", "function"}, {"gettext", "function"},  {"curtime", "function"},
        {"saveimg", "function"}, {"sleep", "function"},  {"msgtip", "function"},   {"getpadcode", "function"},
    };
    std::string names;
    // Builds the inside of a Lua table constructor, such as 'io','package',…; Lua accepts the
    // trailing comma.
    for (const auto& [name, type] : expected) names += "'" + name + "',";
    // The `value and value[part]` step turns a missing table into nil instead of an indexing
    // error, so a name under an absent table reports nil and the loop still reaches 'done'.
    WriteScript("for _, name in ipairs{" + names + R"(} do
  local value = _G
  for part in name:gmatch('[^.]+') do value = value and value[part] end
  logd(name .. '=' .. type(value))
end
logd('done')
)");
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLine("done")) << Log();
    const std::string log = Log();
    for (const auto& [name, type] : expected)
        EXPECT_EQ(Count(log, " " + name + "=" + type + "\n"), 1u) << name;
}

// Each call is wrapped in pcall, so a hidden name shows up as ok == false rather than ending the
// script.
TEST_F(ScriptTest, DangerousCallsAreRefused) {
    WriteScript(R"(
local ok = pcall(function() return os.execute('touch ' .. curpath() .. 'executed') end)
logd('execute ' .. tostring(ok))
ok = pcall(function() return io.open(curpath() .. 'opened', 'w') end)
logd('open ' .. tostring(ok))
ok = pcall(function() return require('io') end)
logd('require ' .. tostring(ok))
logd('done')
)");
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLine("done")) << Log();
    const std::string log = Log();
    EXPECT_EQ(Count(log, "execute false\n"), 1u) << log;
    EXPECT_EQ(Count(log, "open false\n"), 1u) << log;
    EXPECT_EQ(Count(log, "require false\n"), 1u) << log;
    // The file checks prove the side effect never happened, which a false from pcall alone would
    // not show.
    EXPECT_FALSE(std::filesystem::exists(folder_ + "executed"));
    EXPECT_FALSE(std::filesystem::exists(folder_ + "opened"));
}

// load must refuse binary chunks however they arrive: as a string, with mode 'b' asked for
// explicitly, or through a reader function. Text chunks and the env argument must still work.
TEST_F(ScriptTest, LoadTakesTextOnly) {
    WriteScript(R"(
local dumped = string.dump(function() return 42 end)
local f, err = load(dumped)
logd('binary ' .. type(f) .. ' ' .. tostring(err))
f = load(dumped, 'chunk', 'b')
logd('binary mode b ' .. type(f))
local given = false
f = load(function() if given then return nil end given = true return dumped end)
logd('binary reader ' .. type(f))
f = load('return 6 * 7')
logd('text ' .. tostring(f()))
local env = {}
load('x = 5', 'chunk', 't', env)()
logd('env ' .. tostring(env.x) .. ' ' .. tostring(x))
logd('done')
)");
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLine("done")) << Log();
    const std::string log = Log();
    // No newline in the pattern, because the error text may go on after this prefix.
    EXPECT_EQ(Count(log, "binary nil attempt to load a binary chunk"), 1u) << log;
    EXPECT_EQ(Count(log, "binary mode b nil\n"), 1u) << log;
    EXPECT_EQ(Count(log, "binary reader nil\n"), 1u) << log;
    EXPECT_EQ(Count(log, "text 42\n"), 1u) << log;
    // "env 5 nil" shows the chunk wrote x into env and left the global x unset.
    EXPECT_EQ(Count(log, "env 5 nil\n"), 1u) << log;
}

// A lua_Writer for lua_dump: it appends each block of bytes to the std::string passed as userdata,
// and returning 0 tells lua_dump the write succeeded.
int AppendBytes(lua_State*, const void* bytes, size_t size, void* target) {
    static_cast<std::string*>(target)->append(static_cast<const char*>(bytes), size);
    return 0;
}

// The chunk is compiled in a separate plain state and written out as the script file, so the
// engine is handed a real precompiled script.
TEST_F(ScriptTest, PrecompiledScriptIsRefused) {
    lua_State* L = luaL_newstate();
    ASSERT_EQ(luaL_loadstring(L, "logd('ran') function main() logd('main ran') end"), LUA_OK);
    std::string chunk;
    ASSERT_EQ(lua_dump(L, AppendBytes, &chunk, 0), 0);
    lua_close(L);
    WriteScript(chunk);

    platform::DriveClock();
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLog([](const std::string& log) {
        return log.find("lua 脚本调用错误! ") != std::string::npos;
    })) << Log();
    // This gives the engine time in which a retried load or a call to main would appear in the
    // log, so the single error line below means neither happened.
    platform::AdvanceClock(300);
    CScript::Instance().Stop();
    platform::ReleaseClock();
    const std::string log = Log();
    EXPECT_EQ(Count(log, "lua 脚本调用错误! "), 1u) << log;
    EXPECT_EQ(Count(log, "binary chunk"), 1u) << log;
    // A count of 0 for "ran" also covers "main ran", so neither the top level nor main ran.
    EXPECT_EQ(Count(log, "ran"), 0u) << log;
    EXPECT_EQ(Count(log, "[ERROR]"), 1u) << log;
}

// No script is written here, so the engine's load fails with "cannot open" on the script path.
TEST_F(ScriptTest, MissingScriptLogsOneErrorAndNeverCallsMain) {
    platform::DriveClock();
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLog(
        [](const std::string& log) { return log.find("lua 脚本调用错误! ") != std::string::npos; }));
    // 500 ms is several 100 ms periods; with still only one [ERROR], main was never tried after
    // the failed load.
    platform::AdvanceClock(500);
    CScript::Instance().Stop();
    platform::ReleaseClock();
    const std::string log = Log();
    EXPECT_EQ(Count(log, "[ERROR]"), 1u) << log;
    EXPECT_EQ(Count(log, "lua 脚本调用错误! cannot open " + folder_ + "script.lua"), 1u) << log;
}

TEST_F(ScriptTest, ErrorAtTheTopLevelIsLoggedOnce) {
    WriteScript("logd('top')\nerror('boom')\nfunction main() logd('main ran') end\n");
    platform::DriveClock();
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLog([](const std::string& log) { return log.find("boom") != std::string::npos; }));
    platform::AdvanceClock(500);
    CScript::Instance().Stop();
    platform::ReleaseClock();
    const std::string log = Log();
    EXPECT_EQ(Count(log, "[ERROR]"), 1u) << log;
    // The message carries the chunk name, which is the script's path, followed by the line number.
    EXPECT_EQ(Count(log, "lua 脚本调用错误! " + folder_ + "script.lua:2: boom\n"), 1u) << log;
    EXPECT_EQ(Count(log, "main ran"), 0u) << log;
}

TEST_F(ScriptTest, ScriptWithoutMainLogsOneErrorAndIdles) {
    WriteScript("logd('top')\n");
    platform::DriveClock();
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLine("top"));
    // The engine reads the clock for its first period after the line: moved until main is called,
    // as a clock moved once could have moved before that read.
    ASSERT_TRUE(WaitForLog([](const std::string& log) {
        // The predicate itself advances the clock by 100 ms on each poll until main's failure
        // shows up.
        if (log.find("lua main函数调用失败! ") != std::string::npos) return true;
        platform::AdvanceClock(100);
        return false;
    }));
    // Five more periods with the error count still at 1 show that the failure is not logged again
    // on later ticks.
    for (int i = 0; i < 5; ++i) platform::AdvanceClock(100);
    CScript::Instance().Stop();
    platform::ReleaseClock();
    const std::string log = Log();
    EXPECT_EQ(Count(log, "[ERROR]"), 1u) << log;
    EXPECT_EQ(Count(log, "lua main函数调用失败! attempt to call a nil value\n"), 1u) << log;
}

TEST_F(ScriptTest, GlobalsSurviveStopAndStart) {
    // runs starts at nil only on the first start, so "run 2" proves the globals were kept across
    // Stop and Start.
    WriteScript("runs = (runs or 0) + 1\nlogd('run ' .. runs)\nfunction main() end\n");
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLine("run 1"));
    CScript::Instance().Start();  // already running: nothing happens
    CScript::Instance().Stop();
    // A second Stop on an engine that is already stopped must also do nothing.
    CScript::Instance().Stop();
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLine("run 2")) << Log();
    CScript::Instance().Stop();
    // Exactly two "run " lines: the Start made while the script was running added no run.
    EXPECT_EQ(Count(Log(), "run "), 2u) << Log();
}

// `main` logs when it starts, on the driven clock, relative to the top level's time.
constexpr char kPacedScript[] = R"(
t0 = curtime()
calls = 0
function main()
  local started = curtime() - t0
  calls = calls + 1
  logd('call ' .. calls .. ' at ' .. started)
  if calls == 3 then
    while curtime() - t0 - started < 150 do end
  end
end
logd('top')
)";

TEST_F(ScriptTest, MainIsCalledEvery100MsStartToStart) {
    WriteScript(kPacedScript);
    platform::DriveClock();
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLine("top"));
    // The engine notes its start just after the top level, so the first call comes 100 ms after
    // that: after 100 ms more on the clock, unless the clock moved before the engine looked.
    platform::AdvanceClock(100);
    // Time of call 1 relative to t0, or -1 until it has been seen.
    int first = -1;
    // Each failed wait moves the clock by 10 ms. Call 1 is found at step 10 at the latest, after
    // 100 ms of extra steps, which is what bounds first at 200 below.
    for (int step = 0; step <= 10 && first < 0; ++step) {
        const auto hasFirst = [](const std::string& log) {
            return log.find("call 1 at ") != std::string::npos;
        };
        if (WaitForLog(hasFirst, 100)) {
            const std::string log = Log();
            // 10 is the length of "call 1 at "; stoi stops at the newline that follows the number.
            first = std::stoi(log.substr(log.find("call 1 at ") + 10));
        } else {
            platform::AdvanceClock(10);
        }
    }
    ASSERT_GE(first, 100) << Log();
    EXPECT_LE(first, 200) << Log();

    // From then on every call starts 100 ms after the one before: 60 ms is not enough, the rest is.
    platform::AdvanceClock(100);
    // The clock moves only when the test advances it, so call 2 lands exactly 100 ms after call 1,
    // for example at 100 + 100 = 200 when first is 100.
    ASSERT_TRUE(WaitForLine("call 2 at " + std::to_string(first + 100))) << Log();
    platform::AdvanceClock(60);
    platform::AdvanceClock(40);
    ASSERT_TRUE(WaitForLine("call 3 at " + std::to_string(first + 200))) << Log();
    // Call 3 runs for 150 ms; call 4 follows at once, call 5 100 ms after that.
    platform::AdvanceClock(150);
    ASSERT_TRUE(WaitForLine("call 4 at " + std::to_string(first + 350))) << Log();
    platform::AdvanceClock(100);
    ASSERT_TRUE(WaitForLine("call 5 at " + std::to_string(first + 450))) << Log();
    CScript::Instance().Stop();
    platform::ReleaseClock();
    // Exactly five calls: no extra call was made while call 3 was busy.
    EXPECT_EQ(Count(Log(), "call "), 5u) << Log();
    EXPECT_EQ(Count(Log(), "[ERROR]"), 0u) << Log();
}

// A sleep lasts until the stop, however long the script asked for: a length beyond what the clock
// can count is no shorter sleep, and no fault of Player.
TEST_F(ScriptTest, StopWakesASleepingMain) {
    // Lua expressions for the length: 2^53 is a float, the others are integers up to the largest
    // one Lua has.
    const char* const lengths[] = {"5000", "2^53", "1 << 62", "math.maxinteger"};
    size_t runs = 0;
    for (const char* length : lengths) {
        SCOPED_TRACE(length);
        WriteScript(std::string("function main() logd('before') sleep(") + length + ") logd('after') end\n");
        CScript::Instance().Start();
        ++runs;
        // The log builds up across iterations, so this iteration's "before" is the runs-th one.
        ASSERT_TRUE(WaitForLog([&](const std::string& log) { return Count(log, "before\n") == runs; }));
        CScript::Instance().Stop();
        const std::string log = Log();
        EXPECT_EQ(Count(log, "after"), 0u) << log;
        EXPECT_EQ(Count(log, "[ERROR]"), 0u) << log;  // stopping is no failure of the script
    }
}

TEST_F(ScriptTest, StopEndsAScriptBusyInLua) {
    // Each body tries to outlast a stop: with pcall or xpcall around the loop, with sleep inside
    // pcall, or inside a coroutine. Stop must end all of them.
    const char* const bodies[] = {
        "while true do end",
        "while true do pcall(function() while true do end end) end",
        "while true do pcall(sleep, 5000) end",
        "local co = coroutine.wrap(function() while true do pcall(function() while true do end end) end end) "
        "co()",
        "while true do xpcall(function() while true do end end, function(e) return e end) end",
    };
    size_t runs = 0;
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        // The script file is rewritten before each Start, so this run uses the new body.
        WriteScript(std::string("function main() logd('spinning') ") + body + " end\n");
        CScript::Instance().Start();
        ++runs;
        ASSERT_TRUE(WaitForLog([&](const std::string& log) { return Count(log, "spinning\n") == runs; }));
        CScript::Instance().Stop();
    }
    // The top level is stopped the same way.
    WriteScript("logd('top spinning') while true do end\n");
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLine("top spinning"));
    CScript::Instance().Stop();
    // And the engine still runs scripts afterwards.
    WriteScript("logd('fine')\n");
    CScript::Instance().Start();
    // "fine" shows that a stopped runaway script leaves the engine able to load and run the next
    // script.
    ASSERT_TRUE(WaitForLine("fine"));
}

}  // namespace
