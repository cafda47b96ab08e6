/*
 * Tests conversion between wide strings, UTF-8 and code page 936. A round-trip table checks both
 * directions and both Unmappable policies. Further cases cover pair decoding next to ASCII bytes,
 * unmappable characters and UTF-8 tables. Broken input must decode to U+FFFD rather than be
 * dropped. With Unmappable::Empty, one unmappable character makes the whole result an empty
 * string; with Unmappable::Question, each such character becomes one '?'.
 */
#include "platform/base/textconv.h"

#include <gtest/gtest.h>

namespace {

using platform::Unmappable;

struct Cp936Case {
    const char* name;
    std::wstring wide;
    // The same bytes are both the encoder's expected output and the decoder's input.
    std::string cp936;  // expected in both directions
};

TEST(TextConv, Cp936RoundTripTable) {
    const Cp936Case cases[] = {
        {"empty", L"", ""},
        {"ascii", L"config.ini", "config.ini"},
        {"chinese", L"中文", "\xD6\xD0\xCE\xC4"},
        {"mixed", L"提示: OK", "\xCC\xE1\xCA\xBE: OK"},
        {"embedded NUL", std::wstring(L"a\0中", 3), std::string("a\0\xD6\xD0", 4)},
        {"euro is one byte in 936", L"\u20AC", "\x80"},
    };
    // Each case is checked five ways, including routes through UTF-8. Since every character here
    // maps, both policies must give the same bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(platform::WideToCp936(c.wide, Unmappable::Empty), c.cp936) << c.name;
        EXPECT_EQ(platform::WideToCp936(c.wide, Unmappable::Question), c.cp936) << c.name;
        EXPECT_EQ(platform::Cp936ToWide(c.cp936), c.wide) << c.name;
        EXPECT_EQ(platform::Utf8ToCp936(platform::WideToUtf8(c.wide), Unmappable::Empty), c.cp936) << c.name;
        EXPECT_EQ(platform::Cp936ToUtf8(c.cp936), platform::WideToUtf8(c.wide)) << c.name;
    }
}

// ASCII goes across without iconv: a byte below 0x80 that follows a lead byte is still read as
// the second byte of its pair, and a bad byte next to ASCII still becomes one U+FFFD.
TEST(TextConv, Cp936BytesBesideAsciiDecodeAsInTheWholeText) {
    // For example, "\xD6\x20" decodes as U+FFFD followed by the space: 0x20 cannot complete the
    // pair, so only the lead byte is replaced. 0x7F behaves the same way. 0x80 is a whole
    // character by itself.
    const struct {
        const char* name;
        std::string cp936;
        std::wstring wide;
    } cases[] = {
        {"pair whose second byte is a letter", "\x81\x41", L"\u4E04"},
        {"pair between letters",
         "A\xD5\xC5"
         "B",
         L"A张B"},
        {"pairs whose last second byte is a letter",
         "\xD6\xD0\xD6\x41"
         "B",
         L"中\u8AE5B"},
        {"one-byte euro before a letter", "\x80\x41", L"\u20ACA"},
        {"lead byte before a space", "\xD6\x20", L"\uFFFD "},
        {"no lead byte before a letter", "\xFF\x41", L"\uFFFDA"},
        {"lead byte before DEL",
         "\x81\x7F"
         "A",
         L"\uFFFD\u007FA"},
        {"lead byte cut off after a pair", "\xA1\xA1\x81", L"\u3000\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::Cp936ToWide(c.cp936), c.wide) << c.name;
        EXPECT_EQ(platform::Cp936ToUtf8(c.cp936), platform::WideToUtf8(c.wide)) << c.name;
    }
    // The emoji has no 936 bytes, so Question turns it into one '?', while é maps to A8 A6.
    const std::wstring wide = L"a中b\U0001F600c é";
    EXPECT_EQ(platform::WideToCp936(wide, Unmappable::Question),
              "a\xD6\xD0"
              "b?c \xA8\xA6");
    // With Empty, the one unmappable emoji empties the whole result, not just its own place.
    EXPECT_EQ(platform::WideToCp936(wide, Unmappable::Empty), "");
}

TEST(TextConv, UnmappableCharactersGiveEmptyOrQuestionMarks) {
    // Each case contains at least one character without 936 bytes. question is the expected output
    // when each such character is replaced by '?'.
    struct Case {
        std::wstring wide;
        std::string question;
    } cases[] = {
        {L"\U0001F600", "?"},
        {L"中\U0001F600文", "\xD6\xD0?\xCE\xC4"},
        {L"\u0E01\u0E02x", "??x"},
        {std::wstring(1, static_cast<wchar_t>(0xD800)), "?"},  // a lone surrogate is no character
        // Tag characters have no byte either, though iconv would drop them without a word.
        {L"中\U000E0041文\U000E007F", "\xD6\xD0?\xCE\xC4?"},
        {L"\U000E0000", "?"},
    };
    for (const auto& c : cases) {
        // Every case here holds an unmappable character, so Empty must always give an empty
        // string.
        EXPECT_EQ(platform::WideToCp936(c.wide, Unmappable::Empty), "");
        EXPECT_EQ(platform::WideToCp936(c.wide, Unmappable::Question), c.question);
    }
}

TEST(TextConv, Utf8Table) {
    struct Case {
        const char* name;
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"empty", "", L""},
        {"two, three and four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", L"é中\U0001F600"},
        {"embedded NUL", std::string("x\0y", 3), std::wstring(L"x\0y", 3)},
    };
    // Each case is checked in both directions, so the four-byte emoji must survive a round trip
    // through the wide form.
    for (const auto& c : cases) {
        EXPECT_EQ(platform::Utf8ToWide(c.utf8), c.wide) << c.name;
        EXPECT_EQ(platform::WideToUtf8(c.wide), c.utf8) << c.name;
    }
}

TEST(TextConv, BrokenInputDecodesToReplacementCharactersNotSilence) {
    EXPECT_EQ(platform::Utf8ToWide("a\xFF"
                                   "b"),
              L"a\uFFFDb");
    EXPECT_EQ(platform::Utf8ToWide("a\xE4\xB8"), L"a\uFFFD");       // cut at the end
    // An overlong two-byte form gives two replacement characters. The encoded surrogate below
    // gives only one.
    EXPECT_EQ(platform::Utf8ToWide("\xC0\xAF"), L"\uFFFD\uFFFD");   // overlong '/'
    EXPECT_EQ(platform::Utf8ToWide("\xED\xA0\x80"), L"\uFFFD");     // encoded surrogate
    EXPECT_EQ(platform::Cp936ToWide("\xD6\xD0\xD6"), L"中\uFFFD");  // lead byte cut off
    // 0x110000 lies beyond the last code point, so it is written as the UTF-8 bytes of U+FFFD.
    EXPECT_EQ(platform::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
}

}  // namespace
