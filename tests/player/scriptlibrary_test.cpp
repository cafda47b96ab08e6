// The bounded string and table functions of the script engine give what the interpreter's own
// library gives: the same expressions run in a state with the library as shipped and in one with
// the bounded functions, and their results (or the fact that they fail) must agree.
#include "player/scriptlibrary.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

void NeverStop(lua_State*) {}

int g_stopAfter = -1;  // looks at the stop left before it is raised; -1: never
void StopAfterCount(lua_State* L) {
    if (g_stopAfter >= 0 && g_stopAfter-- == 0) luaL_error(L, "stopped");
}

// Turns any results into one comparable text; tables by their array part.
constexpr char kShow[] = R"(
function show(...)
  local out = {tostring(select('#', ...))}
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    if type(v) == 'table' then
      local items = {}
      for k = 1, 8 do items[k] = tostring(rawget(v, k)) end
      out[#out + 1] = 'table{' .. table.concat(items, ',') .. '}'
    else
      out[#out + 1] = type(v) .. ':' .. tostring(v)
    end
  end
  return table.concat(out, '|')
end
function gather(s, p)
  local t = {}
  for a, b in string.gmatch(s, p) do t[#t + 1] = tostring(a) .. ',' .. tostring(b) end
  return table.concat(t, ';')
end
)";

class Library {
public:
    explicit Library(bool bounded, void (*checkStop)(lua_State*) = NeverStop) : L_(luaL_newstate()) {
        luaL_openlibs(L_);
        if (bounded) scriptlibrary::Install(L_, checkStop);
        EXPECT_EQ(luaL_dostring(L_, kShow), LUA_OK);
    }
    ~Library() { lua_close(L_); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // "ok <results>" or "error <message>".
    std::string Run(const std::string& expression) {
        const std::string chunk = "return show(" + expression + ")";
        if (luaL_loadstring(L_, chunk.c_str()) != LUA_OK) return Result(false);
        return Result(lua_pcall(L_, 0, 1, 0) == LUA_OK);
    }

    // The same for an expression of the strings S and P, which are given as they are: the
    // expression is compiled once and called with every pair of a table.
    std::string Run(const std::string& expression, const std::string& s, const std::string& p) {
        auto compiled = compiled_.find(expression);
        if (compiled == compiled_.end()) {
            const std::string chunk = "local S, P = ... return show(" + expression + ")";
            if (luaL_loadstring(L_, chunk.c_str()) != LUA_OK) return Result(false);
            compiled = compiled_.emplace(expression, luaL_ref(L_, LUA_REGISTRYINDEX)).first;
        }
        lua_rawgeti(L_, LUA_REGISTRYINDEX, compiled->second);
        lua_pushlstring(L_, s.data(), s.size());
        lua_pushlstring(L_, p.data(), p.size());
        return Result(lua_pcall(L_, 2, 1, 0) == LUA_OK);
    }

private:
    // What a call left on the stack, as text; the stack is emptied.
    std::string Result(bool ok) {
        const char* text = lua_tostring(L_, -1);
        const std::string out = ok ? std::string("ok ") + text : std::string("error ") + (text ? text : "?");
        lua_settop(L_, 0);
        return out;
    }

    lua_State* L_;
    std::map<std::string, int> compiled_;
};

// Both give the same results, or both fail (with messages of their own).
bool Agree(const std::string& expected, const std::string& actual) {
    return expected.rfind("error", 0) == 0 ? actual.rfind("error", 0) == 0 : actual == expected;
}

void ExpectSame(Library& shipped, Library& bounded, const std::string& expression) {
    const std::string expected = shipped.Run(expression);
    const std::string actual = bounded.Run(expression);
    EXPECT_TRUE(Agree(expected, actual))
        << expression << "\nshipped: " << expected << "\nbounded: " << actual;
}

TEST(ScriptLibrary, PatternFunctionsAgreeWithTheShippedLibrary) {
    using namespace std::string_literals;
    const std::vector<std::string> subjects = {
        "",
        "hello world",
        "  key = value  ",
        "a,b,,c",
        "THE (quick) [brown] fox",
        "abc123def",
        "\0a\0b"s,
        "aaa",
        "f(a(b)c)d",
        "x=1, y=22",
        "]]-^$%",
        "THE END.",
    };
    const std::vector<std::string> patterns = {
        "",
        "l",
        "l+",
        "l*",
        "l-",
        "l?",
        "^h",
        "d$",
        "^$",
        ".",
        ".-",
        "%a+",
        "%A+",
        "%d+",
        "%D",
        "%s*",
        "%w+",
        "%p",
        "%x+",
        "%u",
        "%l+",
        "%c",
        "%g+",
        "[aeiou]",
        "[^aeiou ]+",
        "[%a_][%w_]*",
        "[a-c]+",
        "[]]",
        "[^]]",
        "[%]]",
        "%b()",
        "%b[]",
        "%f[%w]%w+",
        "%f[%W]",
        "(%w+)=(%w+)",
        "(%w+)%s*=%s*(%w+)",
        "()ll()",
        "(a)(b)(c)",
        "((a)(b))",
        "(.)%1",
        "(%d)(%d?)",
        "%.",
        "a.-b",
        "^(%s*)(.-)(%s*)$",
        "[%d,]+",
        "[a-]",
        "[-a]",
        "a-$",
        "%z",
        "[^%s]",
        "x*$",
        "^x*",
        ".*",
        ".+",
        "%]",
        "%$",
        "$a",
        "a$b",
        "^",
        "\0"s,
        "[\0-a]+"s,
        "(",
        "%",
        "[a",
        "%b",
        "%bx",
        "%f",
        "%fx",
        "(()",
        "%1",
        ")",
        "(a)%2",
        "(a%1)",
        "[%",
        "((((((((((((((((((((((((((((((((((a))))))))))))))))))))))))))))))))",
    };
    const std::vector<std::string> calls = {
        "string.find(S, P)",
        "string.find(S, P, 3)",
        "string.find(S, P, -4)",
        "string.find(S, P, 100)",
        "string.find(S, P, 1, true)",
        "string.match(S, P)",
        "string.match(S, P, 2)",
        "string.match(S, P, -3)",
        "gather(S, P)",
        "string.gsub(S, P, '<%0>')",
        "string.gsub(S, P, '%%')",
        "string.gsub(S, P, '%1')",
        "string.gsub(S, P, '%2-%1')",
        "string.gsub(S, P, '%x')",
        "string.gsub(S, P, function(...) return select('#', ...) .. tostring((...)) end)",
        "string.gsub(S, P, function() return false end)",
        "string.gsub(S, P, function() return {} end)",
        "string.gsub(S, P, {hello = 'HI', a = 7, b = true})",
        "string.gsub(S, P, 'x', 2)",
        "string.gsub(S, P, 'x', 0)",
        "string.gsub(S, P)",
        "S:gsub(P, 'y')",
    };
    Library shipped(false), bounded(true);
    for (const std::string& subject : subjects) {
        // Each subject on a thread of its own: the interpreter's errors jump over the bounded
        // functions' frames in a way the thread checker does not follow, so it keeps them on its
        // record of the thread's stack, which every allocation copies. Thousands of errors on one
        // thread made that record, and the run, grow for minutes; a few hundred cost nothing.
        std::thread([&] {
            for (const std::string& pattern : patterns) {
                for (const std::string& call : calls) {
                    const std::string expected = shipped.Run(call, subject, pattern);
                    const std::string actual = bounded.Run(call, subject, pattern);
                    EXPECT_TRUE(Agree(expected, actual))
                        << call << " with S = " << ::testing::PrintToString(subject)
                        << ", P = " << ::testing::PrintToString(pattern) << "\nshipped: " << expected
                        << "\nbounded: " << actual;
                }
            }
        }).join();
    }
}

TEST(ScriptLibrary, RepAndTableFunctionsAgreeWithTheShippedLibrary) {
    const std::vector<std::string> expressions = {
        "string.rep('ab', 3)",
        "string.rep('ab', 3, ', ')",
        "string.rep('', 5, ',')",
        "string.rep(',', 5, '')",
        "string.rep('x', 0)",
        "string.rep('x', -1, 'y')",
        "string.rep('ab', 1, ',')",
        "string.rep('abc', 1000, '-'):len()",
        "string.rep('abc', 1001, '-'):sub(-9)",
        "string.rep('x', 2.5)",
        "string.rep('xy', 1 << 62, 'z')",
        "string.rep()",
        "('q'):rep(7)",
        "table.move({1, 2, 3, 4, 5}, 2, 4, 1)",
        "table.move({1, 2, 3, 4, 5}, 1, 3, 3)",
        "table.move({1, 2, 3}, 1, 3, 1, {9, 9, 9, 9})",
        "table.move({1, 2, 3}, 3, 1, 1)",
        "table.move({1, 2, 3}, 1, 3, 2, nil)",
        "table.move({}, -1, math.maxinteger, 2)",
        "table.move({}, 1, 2, math.maxinteger)",
        "table.move(1, 1, 2, 3)",
        "table.move({}, 1, 2, 3, 4)",
        "table.move(setmetatable({}, {__index = function(_, k) return k * 10 end}), 1, 3, 1, {})",
        "(function() local t = {1, 2, 3} table.insert(t, 4) return t end)()",
        "(function() local t = {1, 2, 3} table.insert(t, 1, 0) return t end)()",
        "(function() local t = {1, 2, 3} table.insert(t, 4, 9) return t end)()",
        "(function() local t = {1, 2, 3} table.insert(t, 5, 9) return t end)()",
        "(function() local t = {1, 2, 3} table.insert(t, 0, 9) return t end)()",
        "(function() local t = {1, 2, 3} table.insert(t, 1, 2, 3) return t end)()",
        "(function() local t = {1, 2, 3} table.insert(t) return t end)()",
        "table.insert(1, 2)",
        "(function() local t = {1, 2, 3} return table.remove(t), t end)()",
        "(function() local t = {1, 2, 3} return table.remove(t, 1), t end)()",
        "(function() local t = {1, 2, 3} return table.remove(t, 4), t end)()",
        "(function() local t = {1, 2, 3} return table.remove(t, 5), t end)()",
        "(function() local t = {} return table.remove(t), t end)()",
        "(function() local t = {} return table.remove(t, 0), t end)()",
        "(function() local t = {[0] = 'z'} return table.remove(t, 0), t end)()",
        "(function() local t = {} return table.remove(t, -1), t end)()",
        "(function() local log = {} local t = setmetatable({}, {__len = function() return 3 end, "
        "__index = function(_, k) return 'v' .. k end, __newindex = function(_, k, v) log[#log + 1] = "
        "k .. '=' .. tostring(v) end}) table.insert(t, 1, 'new') return table.concat(log, ' ') end)()",
    };
    Library shipped(false), bounded(true);
    for (const std::string& expression : expressions) ExpectSame(shipped, bounded, expression);
}

// Work that never ends by itself is cut off once the stop is raised, in every bounded function.
TEST(ScriptLibrary, EndlessWorkEndsAtTheStop) {
    const std::vector<std::string> expressions = {
        "string.find(('a'):rep(60), ('a*'):rep(25) .. 'b')",
        "string.match(('a'):rep(60), ('a-'):rep(25) .. 'b')",
        "gather(('a'):rep(60), ('a?'):rep(40) .. 'b')",
        "string.gsub(('a'):rep(60), ('(a*)'):rep(20) .. 'b', '')",
        "table.move({}, 1, 2^62, 2)",
        "table.insert(setmetatable({}, {__len = function() return 1 << 62 end}), 1, 0)",
        "table.remove(setmetatable({}, {__len = function() return 1 << 62 end}), 1)",
    };
    for (const std::string& expression : expressions) {
        Library bounded(true, StopAfterCount);
        g_stopAfter = 1000;
        EXPECT_EQ(bounded.Run(expression).substr(0, 6), "error ") << expression;
        EXPECT_EQ(g_stopAfter, -1) << expression;  // it looked at the stop until raised
        g_stopAfter = -1;
    }
    // An empty piece repeated any number of times is nothing at once.
    Library bounded(true);
    EXPECT_EQ(bounded.Run("string.rep('', 2^53), string.rep('', 1 << 62, '')"), "ok 2|string:|string:");
}

}  // namespace
