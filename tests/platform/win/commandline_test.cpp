#include "platform/win/commandline.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::wstring>;

TEST(CommandLine, WriterAndSplitterRoundTrip) {
    const Args cases[] = {
        {L"Player.exe", L"pad", L"1.2.3.4", L"9000"},
        {L"Player.exe", L""},  // empty keeps its place
        {L"Player.exe", L"", L"", L"x"},
        {L"Player.exe", L"two words", L"tab\there"},
        {L"Player.exe", L" lead", L"trail ", L"  "},
        {L"Player.exe", L"say \"hi\"", L"\"", L"\"\""},
        {L"Player.exe", L"a\\b", L"a\\\\b", L"\\\\server\\share"},  // backslashes alone stay as they are
        {L"Player.exe", L"a\\\"b", L"a\\\\\"b"},                    // backslashes before a quote
        {L"Player.exe", L"end\\", L"end\\\\", L"sp ace\\", L"sp ace\\\\"},  // ... and at the end
        {L"Player.exe", L"设备 一号", L"名\"字"},
        {L"C:\\Program Files\\Skydesk\\Player.exe", L"x"},  // a program name with a blank
        {L"", L"x"},
    };
    for (const auto& argv : cases) {
        std::wstring line = win::JoinCommandLine(argv);
        EXPECT_EQ(win::SplitCommandLine(line), argv) << "line: " << std::string(line.begin(), line.end());
    }
}

TEST(CommandLine, WriterQuotesOnlyWhatNeedsIt) {
    struct Case {
        std::wstring in, out;
    } cases[] = {
        {L"plain", L"plain"},
        {L"C:\\dir\\", L"C:\\dir\\"},
        {L"", L"\"\""},
        {L"a b", L"\"a b\""},
        {L"a\tb", L"\"a\tb\""},
        {L"a\"b", L"\"a\\\"b\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},
        {L"dir\\ x\\", L"\"dir\\ x\\\\\""},
    };
    for (const auto& c : cases) EXPECT_EQ(win::QuoteArgument(c.in), c.out);
}

TEST(CommandLine, SplitterFollowsTheRules) {
    struct Case {
        std::wstring line;
        Args argv;
    } cases[] = {
        {L"", {}},
        {L"   \t ", {}},
        {L"prog", {L"prog"}},
        {L"  prog   a  \t b  ", {L"prog", L"a", L"b"}},
        {L"\"C:\\a b\\p.exe\" x", {L"C:\\a b\\p.exe", L"x"}},
        {L"C:\\dir\\p.exe \\\\x\\", {L"C:\\dir\\p.exe", L"\\\\x\\"}},
        {L"p a\"b c\"d", {L"p", L"ab cd"}},    // quotes inside an argument
        {L"p \\\"x", {L"p", L"\"x"}},          // 1 backslash + quote: literal quote
        {L"p \\\\\"x y\"", {L"p", L"\\x y"}},  // 2 backslashes + quote: one backslash, quote opens
        {L"p \\\\\\\"x", {L"p", L"\\\"x"}},    // 3 backslashes + quote
        {L"p \"a\"\"b\"", {L"p", L"a\"b"}},    // doubled quote inside quotes
        {L"p \"unterminated arg", {L"p", L"unterminated arg"}},
        {L"p \"\"", {L"p", L""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win::SplitCommandLine(c.line), c.argv) << std::string(c.line.begin(), c.line.end());
    // The UTF-8 form splits the same way.
    EXPECT_EQ(win::SplitCommandLine(std::string_view("p \"a b\" c")),
              (std::vector<std::string>{"p", "a b", "c"}));
}

}  // namespace
