/*
 * Checks how the player's command line becomes a PlayerArgs. Split turns a launcher's command tail
 * into argv, as main receives it. ParsePlayerArgs then reads those strings, plus an optional
 * environment session value, into the struct and returns false when it rejects them. The cases
 * cover each field, the exact-text flags and "not", the port range, the "-" session, field
 * shifting, the OEM code page and thumbnail file names.
 */
#include "player/playerargs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/commandline.h"
#include "player/conversion.h"

namespace {

// The arguments after the program path, split from a launcher's command line by the same rules the
// launcher quotes with, then converted as main converts them.
std::vector<std::string> Split(const std::string& tail) {
    // Prepending a program path makes the split result start with argv[0], as main's does, so
    // OemArguments sees the same argc and argv layout.
    std::vector<std::string> argv = win::SplitCommandLine("Player.exe " + tail);
    std::vector<char*> raw;
    // These pointers point into argv's strings, so argv must still be alive when OemArguments
    // reads them on the next line.
    for (auto& a : argv) raw.push_back(a.data());
    return OemArguments(static_cast<int>(raw.size()), raw.data());
}

// The fields in order are pad code, host, port, session, user, stream flag, launcher window
// handle, app ("not" for none), direct mode, title, thumbnail and adb port. A thirteenth argument
// is keep-alive.
const char kTwelve[] = "PAD001 127.0.0.1 7000 sess user 1 0 not 0 Title thumb 0";

TEST(PlayerArgs, TakesEveryFieldOfTwelveAndThirteenArguments) {
    PlayerArgs a;
    ASSERT_TRUE(ParsePlayerArgs(Split(kTwelve), nullptr, &a));
    EXPECT_EQ(a.padCode, "PAD001");
    EXPECT_EQ(a.host, "127.0.0.1");
    EXPECT_EQ(a.port, 7000);
    EXPECT_EQ(a.sessionId, "sess");
    EXPECT_EQ(a.userId, "user");
    EXPECT_TRUE(a.streamFlag);
    EXPECT_EQ(a.launcherWindow, nullptr);
    EXPECT_EQ(a.appName, "");
    EXPECT_FALSE(a.directMode);
    EXPECT_EQ(a.title, "Title");
    EXPECT_EQ(a.thumbnailName, "thumb");
    EXPECT_EQ(a.adbPort, "0");
    EXPECT_FALSE(a.keepAlive);

    // 12884901890 is larger than 32 bits, so the handle round-trips only if it is kept at full
    // width. A fourteenth argument ("extra") does not cause a rejection.
    ASSERT_TRUE(
        ParsePlayerArgs(Split("P h 65535 s u 0 12884901890 com.app 1 \"\" t 5555 1 extra"), nullptr, &a));
    EXPECT_EQ(a.port, 65535);
    EXPECT_FALSE(a.streamFlag);
    EXPECT_EQ(win::HandleValue(a.launcherWindow), 12884901890u);
    EXPECT_EQ(a.appName, "com.app");
    EXPECT_TRUE(a.directMode);
    EXPECT_EQ(a.title, "P") << "an empty title is the pad code";
    EXPECT_EQ(a.adbPort, "5555");
    EXPECT_TRUE(a.keepAlive);
}

// The same text fills the stream, direct-mode and keep-alive positions. "\"1\"" counts as true
// because the splitter strips the quotes, while "\"1 \"" keeps its space.
TEST(PlayerArgs, FlagsAreTrueOnlyForExactlyOne) {
    struct Case {
        const char* flag;
        bool on;
    } cases[] = {{"1", true},       {"0", false},    {"01", false},   {"true", false},
                 {"\"1 \"", false}, {"\"\"", false}, {"\"1\"", true}, {"2", false}};
    for (const Case& c : cases) {
        PlayerArgs a;
        const std::string flag = c.flag;
        ASSERT_TRUE(
            ParsePlayerArgs(Split("P h 1 s u " + flag + " 0 not " + flag + " T t 0 " + flag), nullptr, &a))
            << c.flag;
        EXPECT_EQ(a.streamFlag, c.on) << c.flag;
        EXPECT_EQ(a.directMode, c.on) << c.flag;
        EXPECT_EQ(a.keepAlive, c.on) << c.flag;
    }
}

TEST(PlayerArgs, OnlyTheExactTextNotMeansNoApp) {
    struct Case {
        const char* arg;
        const char* app;
    } cases[] = {{"not", ""}, {"Not", "Not"}, {"NOT", "NOT"}, {"\"not \"", "not "}, {"com.a.b", "com.a.b"}};
    for (const Case& c : cases) {
        PlayerArgs a;
        ASSERT_TRUE(ParsePlayerArgs(Split(std::string("P h 1 s u 1 0 ") + c.arg + " 0 T t 0"), nullptr, &a));
        EXPECT_EQ(a.appName, c.app) << c.arg;
    }
}

TEST(PlayerArgs, RejectsTooFewArgumentsAndPortsOutsideOneTo65535) {
    PlayerArgs a;
    // Setting a value before the failing calls lets the test show that rejected parses leave the
    // output unchanged.
    a.padCode = "untouched";
    EXPECT_FALSE(
        ParsePlayerArgs(Split("PAD001 127.0.0.1 7000 sess user 1 0 not 0 Title thumb"), nullptr, &a));
    EXPECT_FALSE(ParsePlayerArgs({}, nullptr, &a));
    // Each port is quoted, so an empty or space-led value stays a single argument. 4294967297 is
    // 2^32+1 and would read as 1 if cut to 32 bits.
    for (const char* port :
         {"0", "65536", "70000", "-1", "80a", "", "+80", " 80", "0x50", "123456", "4294967297"}) {
        EXPECT_FALSE(
            ParsePlayerArgs(Split(std::string("P h \"") + port + "\" s u 1 0 not 0 T t 0"), nullptr, &a))
            << port;
    }
    EXPECT_EQ(a.padCode, "untouched") << "a rejected command line takes nothing";
    for (const char* port : {"1", "080", "65535"})
        EXPECT_TRUE(ParsePlayerArgs(Split(std::string("P h ") + port + " s u 1 0 not 0 T t 0"), nullptr, &a))
            << port;
}

// "-" takes the session from the environment value, and a null or empty value is rejected. Any
// other text is used as it stands.
TEST(PlayerArgs, SessionDashComesFromTheEnvironment) {
    PlayerArgs a;
    ASSERT_TRUE(ParsePlayerArgs(Split("P h 1 - u 1 0 not 0 T t 0"), "secret-session", &a));
    EXPECT_EQ(a.sessionId, "secret-session");
    EXPECT_FALSE(ParsePlayerArgs(Split("P h 1 - u 1 0 not 0 T t 0"), nullptr, &a));
    EXPECT_FALSE(ParsePlayerArgs(Split("P h 1 - u 1 0 not 0 T t 0"), "", &a));
    ASSERT_TRUE(ParsePlayerArgs(Split("P h 1 literal u 1 0 not 0 T t 0"), "ignored", &a));
    EXPECT_EQ(a.sessionId, "literal");
}

TEST(PlayerArgs, AnUnquotedDeviceNameShiftsTheLastArguments) {
    PlayerArgs a;
    // The title "My Phone" is unquoted, so it splits in two and every later field moves one place.
    // That makes "1" a fourteenth argument rather than keep-alive.
    ASSERT_TRUE(ParsePlayerArgs(Split("P h 1 s u 1 0 not 0 My Phone dev42 5555 1"), nullptr, &a));
    EXPECT_EQ(a.title, "My");
    EXPECT_EQ(a.thumbnailName, "Phone");
    EXPECT_EQ(a.adbPort, "dev42");
    EXPECT_FALSE(a.keepAlive) << "the adb port text is no flag";
}

TEST(PlayerArgs, TextsArriveInTheOemCodePage) {
    PlayerArgs a;
    ASSERT_TRUE(ParsePlayerArgs(Split("P h 1 s u 1 0 not 0 \"中文 设备\" t 0"), nullptr, &a));
    EXPECT_EQ(a.title, WideToOem(L"中文 设备"));
    EXPECT_EQ(AnsiToWide(a.title), L"中文 设备");
}

TEST(PlayerArgs, ThumbnailNamesArePlainFileNamesOnly) {
    // "..a" passes, while "." and "..", separators, spaces, non-ASCII text and newlines all fail.
    for (const char* good : {"dev42", "a.b-c_d", "X", "..a"}) EXPECT_TRUE(IsPlainFileName(good)) << good;
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "a b", "/etc", "中文", "a\n"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}

}  // namespace
