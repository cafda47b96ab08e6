/*
 * Checks the player's text conversions and its millisecond clock with table-driven cases. Narrow
 * text is converted to wide from the ANSI code page or from UTF-8, and script text picks between
 * the two. Wide text is converted to the OEM code page. Each table row carries a label that is
 * printed when that row fails. The clock case drives the platform clock and must release it at the
 * end so later tests read the real clock again.
 */
#include "player/conversion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/base/clock.h"

namespace {

using namespace std::string_literals;

// "中文设备" in code page 936 and in UTF-8.
const std::string kCjkCp936 = "\xD6\xD0\xCE\xC4\xC9\xE8\xB1\xB8";
const std::string kCjkUtf8 = "\xE4\xB8\xAD\xE6\x96\x87\xE8\xAE\xBE\xE5\xA4\x87";
const std::wstring kCjkWide = L"\u4E2D\u6587\u8BBE\u5907";

TEST(Conversion, NarrowToWideTable) {
    struct Case {
        const char* what;
        // A plain function pointer lets one table hold rows for both AnsiToWide and Utf8ToWide,
        // since both take and return the same types.
        std::wstring (*convert)(const std::string&);
        std::string in;
        std::wstring out;
    };
    const Case cases[] = {
        {"ansi empty", AnsiToWide, "", L""},
        {"ansi ascii", AnsiToWide, "pad-01 A", L"pad-01 A"},
        {"ansi cjk", AnsiToWide, kCjkCp936, kCjkWide},
        {"ansi stops at nul", AnsiToWide, "ab\0cd"s, L"ab"},
        {"ansi nul first", AnsiToWide, "\0abc"s, L""},
        {"ansi lone lead byte", AnsiToWide, "a\x81", L"a\uFFFD"},
        {"utf8 empty", Utf8ToWide, "", L""},
        {"utf8 cjk", Utf8ToWide, kCjkUtf8, kCjkWide},
        {"utf8 outside the basic plane", Utf8ToWide, "\xF0\x9F\x98\x80", L"\U0001F600"},
        {"utf8 stops at nul", Utf8ToWide, "x\0y"s, L"x"},
        {"utf8 invalid byte", Utf8ToWide,
         "a\xFF"
         "b",
         L"a\uFFFDb"},
        {"utf8 cut sequence at the end", Utf8ToWide, "a\xE4\xB8", L"a\uFFFD"},
    };
    for (const Case& c : cases) {
        // The label is streamed so that the failing row is named, and the loop still runs every
        // row.
        EXPECT_EQ(c.convert(c.in), c.out) << c.what;
    }
}

// Script texts: UTF-8 when they are well-formed UTF-8, else code page 936.
TEST(Conversion, ScriptTextIsUtf8WhenWellFormedElseTheAnsiCodePage) {
    struct Case {
        const char* what;
        std::string in;
        std::wstring out;
    };
    const Case cases[] = {
        {"empty", "", L""},
        {"ascii", "tap at 10,20", L"tap at 10,20"},
        {"utf-8", kCjkUtf8, kCjkWide},
        {"utf-8 outside the basic plane", "\xF0\x9F\x98\x80", L"\U0001F600"},
        {"code page 936", kCjkCp936, kCjkWide},
        {"code page 936 mixed with ascii", "OK " + kCjkCp936, L"OK " + kCjkWide},
        {"stops at nul", kCjkUtf8 + "\0x"s, kCjkWide},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScriptTextToWide(c.in), c.out) << c.what;
    }
    // Not well-formed UTF-8 as a whole: the whole text is read as code page 936.
    const std::string notUtf8[] = {kCjkUtf8.substr(0, 5), "a\xC0\xAF", "\xED\xA0\x80", "x\xF5\x80\x80\x80"};
    // Each byte run must equal the ANSI reading and differ from the UTF-8 reading, which shows the
    // fallback was taken. The first entry is the UTF-8 text cut after five bytes.
    for (const std::string& bytes : notUtf8) {
        EXPECT_EQ(ScriptTextToWide(bytes), AnsiToWide(bytes)) << ::testing::PrintToString(bytes);
        EXPECT_NE(ScriptTextToWide(bytes), Utf8ToWide(bytes)) << ::testing::PrintToString(bytes);
    }
}

TEST(Conversion, Utf8NeverDecodesOverlongFormsToTheirCharacter) {
    // An overlong '/' must not turn into a path separator.
    const std::wstring wide = Utf8ToWide(
        "a\xC0\xAF"
        "b");
    // The overlong '/' yields a replacement character rather than '/', and the bytes around it are
    // kept.
    EXPECT_EQ(wide.find(L'/'), std::wstring::npos);
    EXPECT_EQ(wide.front(), L'a');
    EXPECT_EQ(wide.back(), L'b');
    EXPECT_NE(wide.find(L'\uFFFD'), std::wstring::npos);
}

TEST(Conversion, WideToOemTable) {
    struct Case {
        const char* what;
        std::wstring in;
        std::string out;
    };
    const Case cases[] = {
        {"empty", L"", ""},
        {"ascii", L"host 10.0.0.2", "host 10.0.0.2"},
        {"cjk", kCjkWide, kCjkCp936},
        {"stops at nul", L"ab\0cd"s, "ab"},
        {"unmappable each become '?'", L"a\U0001F600b\u0E01\u0E02c", "a?b??c"},
        {"unmappable among cjk", L"\u4E2D\U0001F600\u6587", "\xD6\xD0?\xCE\xC4"},
    };
    // Each unmappable character becomes exactly one '?'. This includes one outside the basic
    // plane, so a surrogate pair gives one '?' and not two.
    for (const Case& c : cases) {
        EXPECT_EQ(WideToOem(c.in), c.out) << c.what;
    }
}

TEST(Conversion, CjkRoundTripsThroughTheOemCodePage) {
    const std::wstring text =
        L"\u8BBE\u5907\u76F4\u8FDE\u6210\u529F\uFF01 ABC-123";  // "设备直连成功！ ABC-123"
    // Converting to OEM and back through ANSI gives the original text, so the two code pages agree
    // on this text.
    EXPECT_EQ(AnsiToWide(WideToOem(text)), text);
    EXPECT_EQ(WideToOem(AnsiToWide(kCjkCp936)), kCjkCp936);
}

TEST(Conversion, SteadyClockFollowsThePlatformClock) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    // Taking steady_clock readings before and after shows that the undriven value falls between
    // them, in milliseconds.
    const int64_t before = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    const int64_t now = SteadyClockMs();
    const int64_t after = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);

    // Once driven, the clock reads the given value: 5000 here, then 5000 + 250 = 5250 after the
    // advance.
    platform::DriveClock(5000, 1700000000000);
    EXPECT_EQ(SteadyClockMs(), 5000);
    platform::AdvanceClock(250);
    EXPECT_EQ(SteadyClockMs(), 5250);
    // Releasing restores the real clock for the tests that follow.
    platform::ReleaseClock();
}

}  // namespace
