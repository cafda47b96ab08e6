// Hostile scripts: the stop returns promptly whatever the script does, and the engine runs the
// next script afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "player/script.h"
#include "tests/player/scripttestfixture.h"
#include "tests/support/waitfor.h"

namespace {

using scripttest::ScriptTest;

// A hung stop never returns at all; a stop that is only slow (a sanitized build on a loaded
// machine) returns well within this. How prompt a stop is, is the script benchmark's to measure.
constexpr auto kStopDeadline = testsupport::kWaitLimit;
// Lets the script get into its body after its first line, so that the stop meets it inside the
// call it is busy in. A stop that comes earlier meets the body's first call instead: the case
// then still passes, it only proves less.
constexpr auto kIntoTheBody = std::chrono::milliseconds(300);

// Stops the script from another thread; a stop that has not returned by the deadline ends the
// test process, since the thread in it can never be joined.
void StopWithin(const std::string& what) {
    std::packaged_task<void()> stop([] { CScript::Instance().Stop(); });
    std::future<void> done = stop.get_future();
    std::thread stopper(std::move(stop));
    if (done.wait_for(kStopDeadline) != std::future_status::ready) {
        std::fprintf(stderr, "the stop did not return by its deadline for: %s\n", what.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    stopper.join();
}

TEST_F(ScriptTest, StopReturnsPromptlyWhateverTheScriptDoes) {
    struct Case {
        const char* what;
        const char* body;
    } const cases[] = {
        {"a message handler that loops",
         "xpcall(function() while true do end end, function(e) while true do end end)"},
        {"a message handler that loops, called again and again",
         "while true do xpcall(function() while true do end end, function(e) while true do end end) end"},
        {"a message handler that loops after sleep is cut short",
         "xpcall(sleep, function(e) while true do end end, 5000)"},
        {"a finalizer that loops",
         "local mt = {__gc = function() while true do end end} "
         "for i = 1, 1000 do setmetatable({}, mt) end collectgarbage() while true do collectgarbage() end"},
        {"a finalizer that loops, set with rawset",
         "local mt = {} rawset(mt, '__gc', function() while true do end end) "
         "while true do setmetatable({}, mt) end"},
        {"string.rep of nothing", "string.rep('', 2^53)"},
        {"string.rep of nothing with a separator of nothing", "local s = ('') s:rep(2^53, '')"},
        {"table.move over 2^62 elements", "table.move({}, 1, 2^62, 2)"},
        {"table.insert under a length of 2^62",
         "table.insert(setmetatable({}, {__len = function() return 1 << 62 end}), 1, 0)"},
        {"table.remove under a length of 2^62",
         "table.remove(setmetatable({}, {__len = function() return 1 << 62 end}), 1)"},
        {"string.find backtracking", "string.find(('a'):rep(60), ('a*'):rep(25) .. 'b')"},
        {"string.match backtracking", "string.match(('a'):rep(60), ('a-'):rep(25) .. 'b')"},
        {"string.gmatch backtracking", "for m in ('a'):rep(60):gmatch(('a?'):rep(40) .. 'b') do end"},
        {"string.gsub backtracking", "string.gsub(('a'):rep(60), ('(a*)'):rep(20) .. 'b', '')"},
        {"plain find of a long needle",
         "local s = ('a'):rep(1 << 22) string.find(s, s:sub(1, 1 << 21) .. 'b', 1, true)"},
        {"a loop of expensive C calls", "while true do local s = ('x'):rep(1 << 24) end"},
        {"a loop of sorts", "local t = {} for i = 1, 20000 do t[i] = -i end while true do table.sort(t) end"},
        {"a coroutine that swallows the stop",
         "local co = coroutine.wrap(function() while true do pcall(string.rep, '', 2^53) end end) co()"},
        // Last: the globals keep this metatable for the runs after it.
        {"globals whose __index loops when main is looked up",
         "main = nil setmetatable(_G, {__index = function() while true do end end})"},
    };
    size_t runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++runs;
        const std::string busy = "busy " + std::to_string(runs);
        WriteScript("function main() logd('" + busy + "') " + c.body + " end\n");
        CScript::Instance().Start();
        ASSERT_TRUE(WaitForLine(busy)) << Log();
        std::this_thread::sleep_for(kIntoTheBody);
        StopWithin(c.what);

        // The next start runs a script as usual.
        const std::string next = "next run " + std::to_string(runs);
        WriteScript("logd('" + next + "')\n");
        CScript::Instance().Start();
        ASSERT_TRUE(WaitForLine(next)) << Log();
        StopWithin(std::string("the run after ") + c.what);
    }
    // Stopping is no failure of the script: none of this is an error.
    EXPECT_EQ(Count(Log(), "[ERROR]"), 0u) << Log();
}

// The script's finalizers are never run (the engine leaves them out), while the metatable it
// gave keeps its field for the script to read.
TEST_F(ScriptTest, FinalizersAreLeftOutAndTheMetatableIsKept) {
    WriteScript(R"(
ran = 0
local mt = {__gc = function() ran = ran + 1 end, __index = {kind = 'thing'}}
local t = setmetatable({}, mt)
logd('same ' .. tostring(getmetatable(t) == mt) .. ' kind ' .. t.kind .. ' gc ' .. type(mt.__gc))
t = nil
for i = 1, 100 do setmetatable({}, mt) end
collectgarbage() collectgarbage()
logd('finalizers ' .. ran)
local ok, err = pcall(setmetatable, setmetatable({}, {__metatable = 'locked'}), {})
logd('protected ' .. tostring(ok) .. ' ' .. err)
ok = pcall(setmetatable, 1, {})
logd('number ' .. tostring(ok))
logd('cleared ' .. tostring(getmetatable(setmetatable(setmetatable({}, mt), nil))))
logd('done')
)");
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLine("done")) << Log();
    const std::string log = Log();
    EXPECT_EQ(Count(log, "same true kind thing gc function\n"), 1u) << log;
    EXPECT_EQ(Count(log, "finalizers 0\n"), 1u) << log;
    EXPECT_EQ(Count(log, "protected false cannot change a protected metatable\n"), 1u) << log;
    EXPECT_EQ(Count(log, "number false\n"), 1u) << log;
    EXPECT_EQ(Count(log, "cleared nil\n"), 1u) << log;
}

// xpcall still runs the script's handler on the script's own errors, passes arguments on and
// lets the function yield from inside a coroutine.
TEST_F(ScriptTest, XpcallKeepsItsHandlerForTheScriptsOwnErrors) {
    WriteScript(R"(
local ok, err = xpcall(function() error('boom', 0) end, function(e) return 'handled ' .. e end)
logd('error ' .. tostring(ok) .. ' ' .. err)
logd('args ' .. select(2, xpcall(function(a, b) return a + b end, print, 2, 3)))
local co = coroutine.wrap(function()
  return xpcall(function() local v = coroutine.yield('yielded') return 'resumed ' .. v end, print)
end)
logd(co())
logd(select(2, co('again')))
logd('bad ' .. tostring(pcall(xpcall, print, 1)))
logd('done')
)");
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLine("done")) << Log();
    const std::string log = Log();
    EXPECT_EQ(Count(log, "error false handled boom\n"), 1u) << log;
    EXPECT_EQ(Count(log, "args 5\n"), 1u) << log;
    EXPECT_EQ(Count(log, " yielded\n"), 1u) << log;
    EXPECT_EQ(Count(log, "resumed again\n"), 1u) << log;
    EXPECT_EQ(Count(log, "bad false\n"), 1u) << log;
}

}  // namespace
