/*
 * Checks the service's helper functions against fixed inputs: remaining-time and number texts,
 * Base64 decoding and its round trip with the line encoder, local date texts, the version number
 * and settings read from the environment, text conversions between code page 936, UTF-8 and wide
 * text, how trace lines are cut, file queries, the autostart desktop entry and the open-file
 * dialog. Most tests are tables of input and expected output run in a loop, with the input
 * streamed into each check so a failure names its case. Tests that touch process state (TZ,
 * environment variables, the working folder, the GUI test hooks) set it through ScopedEnv or put
 * it back before their checks can return early.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <thread>

#include "platform/base/folders.h"
#include "platform/gui/filedialog.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "skydesk/service/base64.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/settings.h"
#include "tests/skydesk/service/testsupport.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempFolder;

// Local time of these tests: China Standard Time, UTC+8, no daylight saving.
class LocalTimeFixed : public ::testing::Test {
protected:
    // ScopedEnv sets TZ while the member is built, and tzset() makes the C library reread it. In
    // the POSIX form "CST-8" the offset is the hours to add to local time to reach UTC, so -8
    // means eight hours ahead of UTC.
    LocalTimeFixed() : tz_("TZ", "CST-8") { tzset(); }
    ~LocalTimeFixed() override { tzset(); }

    // Seconds since 1970 of a local time in UTC+8.
    static int64_t Local(int year, int month, int day, int hour, int minute, int second) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        // timegm reads the fields as UTC, so eight hours are taken off to reach the instant whose
        // UTC+8 wall clock shows them: Local(1970, 1, 1, 8, 0, 0) is 28800 - 28800 = 0, the
        // instant the last date check prints.
        return static_cast<int64_t>(timegm(&tm)) - 8 * 3600;
    }

    ScopedEnv tz_;
};

// Cases sit on each threshold. From one day up the text shows days and hours, and the leftover
// minutes are dropped: 3 days 5 h 59.999 s still shows 3 and 5. Under a day only hours show, under
// an hour (3599999 ms) the text switches to the about-to-expire one, and zero or a negative time
// counts as expired.
TEST(RemainingTimeText, DaysHoursAndTheEnds) {
    const struct {
        int64_t ms;
        const wchar_t* text;
    } cases[] = {
        {86400000, L"可用1天0时"},
        {3 * 86400000LL + 5 * 3600000LL + 59999, L"可用3天5时"},
        {3600000, L"可用1时"},
        {23 * 3600000LL + 3599999, L"可用23时"},
        {3599999, L"即将过期"},
        {1, L"即将过期"},
        {0, L"已过期"},
        {-86400000, L"已过期"},
    };
    // The failing millisecond count is streamed in so the message names its case.
    for (const auto& c : cases) EXPECT_EQ(RemainingTimeText(c.ms), c.text) << c.ms;
}

// The cases show cutting, not rounding: 0.125 gives 0.12, 16.915 gives 16.91 and -3.456 gives
// -3.45 (toward zero). Trailing zeros and a bare point are dropped (20 gives "20"), and the binary
// noise in 0.30000000000000004 falls outside fifteen significant digits, so it prints as 0.3.
TEST(DoubleToWString, FifteenDigitsCutAfterTheSecondDecimal) {
    const struct {
        double value;
        const wchar_t* text;
    } cases[] = {
        {12.5, L"12.5"},    {0.125, L"0.12"},   {23.92, L"23.92"}, {20, L"20"}, {0.30000000000000004, L"0.3"},
        {16.915, L"16.91"}, {-3.456, L"-3.45"}, {0, L"0"},
    };
    for (const auto& c : cases) EXPECT_EQ(DoubleToWString(c.value), c.text) << c.value;
}

// The decoder stops at '=', at any character outside the Base64 alphabet (a line break, '*' or a
// byte of 0x80 or more) and at the end. A leftover of three characters gives two bytes, two give
// one and one gives none: "aGVsb" is one full group ("hel") plus one character, so nothing more
// comes out.
TEST(Base64Decode, StopsAtPaddingOrTheFirstForeignCharacter) {
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"aGVsbG8=", "hello"},
        {"aGVsbA==", "hell"},
        {"aGVsbG8gd29ybGQ", "hello world"},  // three characters left: two bytes
        {"YQ", "a"},                         // two characters left: one byte
        {"Y", ""},                           // one character left: nothing
        {"aGVs\nbG8=", "hel"},               // a line break ends the text
        {"/+8=", std::string("\xff\xef", 2)},
        {"AAAA", std::string(3, '\0')},
        {"", ""},
        {"*GVs", ""},             // foreign from the start
        {"YW=J", "a"},            // padding in the middle ends the text
        {"YWJj\x80ZGVm", "abc"},  // a byte outside ASCII ends it too
        {"aGVsb", "hel"},         // one character past a group holds no byte
    };
    for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
}

// What the client writes it reads back, for every length of the last group and every byte value.
TEST(Base64Decode, ReadsBackWhatTheLinesEncoderWrote) {
    // Lengths 0 to 6 cover each size of a last group (zero, one or two bytes) twice. The byte
    // values fall by 37 each time, so high bytes are covered too.
    for (size_t length = 0; length <= 6; ++length) {
        std::string bytes;
        for (size_t i = 0; i < length; ++i) bytes += static_cast<char>(0xFF - i * 37);
        std::string text = Base64EncodeLines(bytes);
        // An empty input must encode to an empty text, and anything else to a non-empty one,
        // before the CR LF is cut off.
        ASSERT_EQ(text.empty(), bytes.empty());
        if (!text.empty()) text.resize(text.size() - 2);  // the line's CR LF
        EXPECT_EQ(Base64Decode(text), bytes) << length;
    }
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    std::string text;
    // 256 bytes fill more than one line. Every CR and LF is dropped, because the decoder would
    // stop at the first line end and return only the first line's bytes.
    for (char c : Base64EncodeLines(all))
        if (c != '\r' && c != '\n') text += c;
    EXPECT_EQ(Base64Decode(text), all);
}

// Each form pads in its own way: the slash form zero-pads month, day and hour; the dash date pads
// nothing ("2019-7-5"); TimeToDateTime pads minutes and seconds but not the hour ("9:05:03",
// "0:00:00").
TEST_F(LocalTimeFixed, DateTextsUseLocalTimeAndTheirOwnPadding) {
    EXPECT_EQ(TimeToSlashDateTimeW(Local(2020, 1, 7, 9, 5, 3)), L"2020/01/07 09:05:03");
    EXPECT_EQ(TimeToDateW(Local(2019, 7, 5, 23, 59, 59)), L"2019-7-5");
    EXPECT_EQ(TimeToDateTime(Local(2019, 7, 5, 9, 5, 3)), "2019-7-5 9:05:03");
    EXPECT_EQ(TimeToDateTime(Local(2019, 12, 25, 0, 0, 0)), "2019-12-25 0:00:00");
    // 1970-01-01 00:00 UTC is already 08:00 in UTC+8.
    EXPECT_EQ(TimeToSlashDateTimeW(0), L"1970/01/01 08:00:00");
}

TEST(VersionNumber, FourPartsReadAsOneNumber) {
    // GetVersionNumber reads SKYDESK_VERSION from the environment while this ScopedEnv is alive.
    ScopedEnv version("SKYDESK_VERSION", "1.0.2.3");
    std::wstring parts = L"v";
    EXPECT_EQ(GetVersionNumber(parts), 1023);
    EXPECT_EQ(parts, L"v1 0 2 3 ");

    ScopedEnv bigger("SKYDESK_VERSION", "2.10.0.7");
    std::wstring ignored;
    EXPECT_EQ(GetVersionNumber(ignored), 21007);
}

TEST(Settings, EnvironmentOverridesAndTheirLimits) {
    {
        // Trailing slashes are dropped from the overriding URL, however many there are.
        ScopedEnv url("SKYDESK_SERVICE_URL", "https://localhost:4443//");
        EXPECT_EQ(ServiceBaseUrl(), "https://localhost:4443");
    }
    const struct {
        std::optional<std::string> env;
        int port;
    } cases[] = {{std::nullopt, 20003}, {"20444", 20444}, {"abc", 20003}, {"70000", 20003}, {"0", 20003}};
    for (const auto& c : cases) {
        // A std::nullopt value leaves the variable unset for that case, which the "(unset)" label
        // prints.
        ScopedEnv port("SKYDESK_UPLOAD_PORT", c.env);
        EXPECT_EQ(UploadPort(), c.port) << c.env.value_or("(unset)");
    }
    // With no override the connect time-out is the default of 10 seconds.
    ScopedEnv connect("SKYDESK_CONNECT_TIMEOUT", std::nullopt);
    EXPECT_EQ(ConnectTimeoutSeconds(), 10);
}

TEST(TextForms, CodePage936Utf8AndWide) {
    // WStringToString turns wide text into code page 936 bytes and keeps ASCII as it is.
    EXPECT_EQ(WStringToString(L"张三 ab"), "\xD5\xC5\xC8\xFD ab");
    // One character the code page lacks empties the whole text.
    EXPECT_EQ(WStringToString(L"张三\U0001F600"), "");
    // Unlike WStringToString, Utf8ToAnsi puts '?' for the one character the code page lacks and
    // keeps the rest. The literal is split because 'b' is a hex digit and would otherwise become
    // part of the "\x80" escape.
    EXPECT_EQ(Utf8ToAnsi("a\xF0\x9F\x98\x80"
                         "b"),
              "a?b");
    // The explicit length keeps the NUL in the input; Utf8ToAnsi stops at it, so "cd" is lost.
    EXPECT_EQ(Utf8ToAnsi(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(AnsiToUtf8("\xD5\xC5\xC8\xFD"), "\xE5\xBC\xA0\xE4\xB8\x89");
    EXPECT_EQ(AnsiToWString("\xD5\xC5\xC8\xFD"), L"张三");
    EXPECT_EQ(Utf8ToWString("\xE5\xBC\xA0"), L"张");
    EXPECT_EQ(WStringToUtf8(L"张\U0001F600"), "\xE5\xBC\xA0\xF0\x9F\x98\x80");
    // AnsiToWideAlloc hands back a new[] array that the caller frees with delete[].
    wchar_t* wide = AnsiToWideAlloc("\xD5\xC5x");
    EXPECT_EQ(std::wstring(wide), L"张x");
    delete[] wide;
}

TEST(Trace, LinesAreCutAtTheBufferSize) {
    testsupport::CapturedTrace trace;
    // 50000 characters with no line break are cut to 40959, and because no newline was added, the
    // next line follows straight after the cut text.
    DebugLogA("%s", std::string(50000, 'x').c_str());
    DebugLogA("|%d|\n", 42);
    // DebugLogW writes its line to the trace as UTF-8.
    DebugLogW(L"%ls\n", L"张三");
    EXPECT_EQ(trace.text(), std::string(40959, 'x') + "|42|\n\xE5\xBC\xA0\xE4\xB8\x89\n");
}

// Short lines are formatted on the stack and longer ones in larger buffers: a line is written
// whole whichever way it went, around each buffer's size too.
TEST(Trace, LinesAroundTheShortBufferAreWrittenWhole) {
    // Lengths sit on each side of 1024 and 8192 and end at 40958, which with its newline makes a
    // 40959-character line, the most the first trace test keeps.
    for (size_t length : {1022u, 1023u, 1024u, 1025u, 5000u, 8191u, 8192u, 8193u, 40958u}) {
        SCOPED_TRACE(length);
        testsupport::CapturedTrace trace;
        const std::string line(length, 'y');
        DebugLogA("%s\n", line.c_str());
        const std::wstring wide(length, L'\u5F20');
        DebugLogW(L"%ls\n", wide.c_str());
        std::string utf8;
        // Each U+5F20 becomes three UTF-8 bytes, so the wide line's UTF-8 form is far longer than
        // its character count, yet it is still expected whole.
        for (size_t i = 0; i < length; ++i) utf8 += "\xE5\xBC\xA0";
        EXPECT_EQ(trace.text(), line + "\n" + utf8 + "\n");
    }
}

// A reply's trace line is the one the wide round trip writes, whether the reply goes out as it
// came or through that round trip: bad bytes, a NUL and a cut at the buffer's size included.
TEST(Trace, ReplyLinesAreTheWideRoundTrips) {
    const std::string chinese = "{\"name\":\"\xE8\xAE\xBE\xE5\xA4\x87 \xF0\x9F\x98\x80\"}";
    // The prefix "front_device_list: " plus the newline adds 20 characters, so a 40939-byte reply
    // (40959 - 17 - 3) makes a line of exactly 40959 and 40940 bytes makes one a character too
    // long.
    const struct {
        const char* what;
        std::string reply;
    } cases[] = {
        {"empty", ""},
        {"ascii", "{\"status\":true,\"message\":\"ok\"}"},
        {"chinese and beyond the basic plane", chinese},
        {"a bad lead byte",
         "ab\xFF"
         "cd"},
        {"a broken sequence", "ab\xE8\xAE"},
        {"an overlong form", "\xC0\xAF"},
        {"a surrogate", "\xED\xA0\x80"},
        {"a NUL inside", std::string("before\0after", 12)},
        {"just inside the buffer", std::string(40959 - 17 - 3, 'z')},
        {"just beyond the buffer", std::string(40959 - 17 - 2, 'z')},
        {"far beyond the buffer", std::string(50000, 'z')},
        {"long and Chinese", std::string(15000, 'z') + chinese},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string expected;
        {
            testsupport::CapturedTrace trace;
            // The expected text comes from the wide path: the reply is converted with
            // Utf8ToWString and logged with DebugLogW. DebugLogReply must write exactly the same
            // bytes, including where bad UTF-8 is replaced and where the line is cut.
            DebugLogW(L"%s: %ls\n", "front_device_list", Utf8ToWString(c.reply).c_str());
            expected = trace.text();
        }
        testsupport::CapturedTrace trace;
        DebugLogReply("front_device_list", c.reply);
        EXPECT_EQ(trace.text(), expected);
        // Even an empty reply writes a line, because the name and colon always appear.
        EXPECT_FALSE(expected.empty());
    }
}

TEST(Files, SizeAndExistence) {
    TempFolder folder;
    testsupport::WriteAll(folder.path() + "five", "12345");
    // GetFileSize32 returns -1 for a missing file rather than zero.
    EXPECT_EQ(GetFileSize32(folder.path() + "five"), 5);
    EXPECT_EQ(GetFileSize32(folder.path() + "missing"), -1);
    EXPECT_TRUE(FileExists(Utf8ToWString(folder.path() + "five")));
    // A folder does not count as an existing file.
    EXPECT_FALSE(FileExists(Utf8ToWString(folder.path())));
    EXPECT_FALSE(FileExists(Utf8ToWString(folder.path() + "missing")));
    // The exe folder ends with a separator, so callers can append a file name straight to it.
    EXPECT_EQ(GetExeFolder().back(), L'/');
}

TEST(AutoStart, DesktopEntryInTheUsersAutostartFolder) {
    TempFolder config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
    // folder paths end with a separator, so the entry is expected at
    // $XDG_CONFIG_HOME/autostart/<name>.desktop.
    std::string entry = config.path() + "autostart/Skydesk.desktop";

    ASSERT_TRUE(SetAutoStart("Skydesk", true));
    ASSERT_TRUE(platform::FileExists(entry));
    std::string text = testsupport::ReadAll(entry);
    EXPECT_NE(text.find("[Desktop Entry]"), std::string::npos);
    // The program path is quoted in the Exec line, so a path with spaces is still run as one
    // argument.
    EXPECT_NE(text.find("Exec=\"" + platform::ProgramPath() + "\""), std::string::npos) << text;

    // Switching on twice keeps one entry; off removes it, and off again is still fine.
    ASSERT_TRUE(SetAutoStart("Skydesk", true));
    EXPECT_TRUE(SetAutoStart("Skydesk", false));
    EXPECT_FALSE(platform::FileExists(entry));
    EXPECT_TRUE(SetAutoStart("Skydesk", false));
    // A name with "..", which would place the entry outside the autostart folder, is refused.
    EXPECT_FALSE(SetAutoStart("../Skydesk", true));
}

TEST(BrowseForFile, OpenDialogWithTheDefaultTitleAndEveryFile) {
    TempFolder folder;
    std::string file = folder.path() + "游戏.exe";
    testsupport::WriteAll(file, "x");
    // The dialog opens in the working folder, where the scripted user finds the file.
    std::filesystem::path previous = std::filesystem::current_path();
    // The earlier working folder is kept so it can be put back once both dialogs have run.
    std::filesystem::current_path(folder.path());
    int argc = 1;
    char name[] = "test_skydesk_service";
    // GuiApplication is given a NUL-terminated argv whose storage lives for the whole test.
    char* argv[] = {name, nullptr};
    win::GuiApplication gui(argc, argv);
    win::hooks::Enable(true);
    // This drains anything recorded earlier, so the later TakeShown lists only this test's two
    // dialogs.
    win::hooks::TakeShown();

    // Scripts the answer the next open-file dialog gives, here the chosen file.
    win::hooks::QueueAnswer(win::hooks::Kind::OpenFile, {0, Utf8ToWString(file)});
    // An empty title makes BrowseForFile use its default one, which the first recorded dialog
    // shows.
    EXPECT_EQ(BrowseForFile(L"", nullptr), Utf8ToWString(file));
    win::hooks::QueueAnswer(win::hooks::Kind::OpenFile, {0, L""});
    // An empty answer, which stands for a cancelled dialog, comes back as an empty path.
    EXPECT_EQ(BrowseForFile(L"选择文件", nullptr), L"");

    auto shown = win::hooks::TakeShown();
    win::hooks::Enable(false);
    // The working folder is put back before any ASSERT can return early and leave it changed for
    // later tests.
    std::filesystem::current_path(previous);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, win::hooks::Kind::OpenFile);
    EXPECT_EQ(shown[0].title, L"请选择游戏启动程序");
    EXPECT_EQ(shown[0].text, L"All files (*.*) (*)");
    // The user may pick only an existing file in an existing folder, and the read-only box is
    // hidden.
    EXPECT_EQ(shown[0].flags, win::OFN_FILEMUSTEXIST | win::OFN_PATHMUSTEXIST | win::OFN_HIDEREADONLY);
    EXPECT_EQ(shown[1].title, L"选择文件");
}

}  // namespace
