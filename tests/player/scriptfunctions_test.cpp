// The twelve functions a script calls: their argument checks, the messages they post, and the
// image functions against real pictures.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/base/clock.h"
#include "platform/ocula/ocula.h"
#include "platform/win/message.h"
#include "platform/win/window.h"
#include "player/globalcontext.h"
#include "player/playermessages.h"
#include "player/script.h"
#include "stream/decode.h"
#include "tests/peers/media/h264source.h"
#include "tests/platform/ocula/testimages.h"
#include "tests/player/scripttestfixture.h"
#include "tests/support/waitfor.h"

namespace {

using scripttest::ScriptTest;

struct UsageCase {
    const char* call;
    const char* usage;  // nullptr: the call writes nothing
};

// Each too-few and wrong-type case writes its usage text as one ERROR line and returns nothing.
TEST_F(ScriptTest, ArgumentChecksWriteTheirUsageTexts) {
    // Both too-few touch cases share this text, so two arguments count as too few, just as none
    // do. Each usage text starts and ends with a newline, and the check below looks for it
    // followed by one more newline.
    const std::string touchFew =
        "\ntouch 函数参数过少, 应为 touch(s, x, y)\ns为状态 0按下, 1抬起, 2移动, 3点击, x y为图片坐标值\n"
        "注:图片坐标值为通过客户端debug下获取的坐标 不为窗口坐标.\n";
    const std::string keyFew =
        "\nkeyevent 函数参数过少, 应为 keyevent(keycode)\nkeycode: 0为home键, 1返回键, 2切换键.\n";
    const std::string findFew =
        "\nfindpic 参数过少, s,x,y,w,h=findpic(path, m)\n"
        "path为图片路径, m为找图模式 0 - 4, 不同图片采用不同模式精确度不同, 一般使用 1\n"
        "返回值: s为相似度, 越小相似度越高, x y为找到的坐标, w h为宽高\n"
        "例: s,x,y,w,h=findpic('e:\\img.png', 1).\n";
    const std::string cmpFew =
        "\ncmppic 参数过少, s=cmppic(path, x,y,w,h)\n"
        "path为图片路径, x,y为需要对比局域左上角坐标, w,h为区域的宽高.\n"
        "返回值: s为相似度, 越小相似度越高.\n"
        "例: s,rc=cmppic('e:\\img.png', 10,10,200,200).\n";
    const std::string textFew =
        "\ngettext 参数过少, str=gettext(x,y,w,h,dict)\n"
        "x,y为需要识别局域左上角坐标, w,h为识别区域的宽高, dict为对应字库, 默认为 eng.\n"
        "返回值: str识别出来的字符串 识别失败返回空字符串.\n";
    const std::string saveFew =
        "\nsaveimg 参数过少, saveimg(x,y,w,h,path)\n"
        "x,y为需要保存局域左上角坐标, w,h为区域的宽高, path为保存路径. \n";
    // Each pair is a call and the usage text it must write. An empty text means the call must
    // write no ERROR line at all, as for both msgtip calls. The wrong-type cases vary which
    // argument is wrong, so each position's check is reached.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"touch()", touchFew},
        {"touch(1, 2)", touchFew},
        {"touch(1, '2', 3)", "\ntouch 参数必须都为 integer 型.\n"},
        {"touch('1', 2, 3)", "\ntouch 参数必须都为 integer 型.\n"},
        {"keyevent()", keyFew},
        {"keyevent('1')", "\nkeyevent 参数必须都为 integer 型.\n"},
        {"logd()", "\nlog 参数过少, 必须为一个参数且为 string 类型  例: log('123').\n"},
        {"logd(123)", "\nlog 参数必须为 string 型.\n"},
        {"sleep()", "\nsleep 参数过少, 必须为一个参数且为 string 类型  例: sleep(123).\n"},
        {"sleep('5')", "\nsleep 参数必须为 integer 型.\n"},
        {"findpic('a.png')", findFew},
        {"findpic(1, 1)", "\nfindpic 参数1必须为 string 型, 参数2必须为 integer 型.\n"},
        {"findpic('a.png', '1')", "\nfindpic 参数1必须为 string 型, 参数2必须为 integer 型.\n"},
        {"cmppic('a.png', 1, 2, 3)", cmpFew},
        {"cmppic(1, 1, 2, 3, 4)", "\ncmppic 参数1必须为 string 型, 其他参数必须为 integer 型.\n"},
        {"cmppic('a.png', 1, 2, 3, '4')", "\ncmppic 参数1必须为 string 型, 其他参数必须为 integer 型.\n"},
        {"gettext(1, 2, 3)", textFew},
        {"gettext(1, 2, 3, '4')", "\ngettext 参数必须都为 integer 型.\n"},
        {"gettext(1, 2, 3, 4, 5)", "\ngettext 第5个参数必须都为 string 型.\n"},
        {"gettext(1, 2, 3, 4, nil)", "\ngettext 第5个参数必须都为 string 型.\n"},
        {"saveimg(1, 2, 3, 4)", saveFew},
        {"saveimg(1, 2, 3, 4, 5)", "\nsaveimg 参数除path为 string 外, 必须都为 integer 型.\n"},
        {"saveimg('1', 2, 3, 4, 'a.png')", "\nsaveimg 参数除path为 string 外, 必须都为 integer 型.\n"},
        {"msgtip()", ""},
        {"msgtip(5)", ""},
    };
    // All cases run in one script, so a single Start and a single wait for "done" cover them.
    std::string script;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string n = std::to_string(i);
        // Each call sits between two lines: "case i", then "results N", where N is select('#',
        // ...), the number of values the call returned. For i = 3 the line is logd('case 3')
        // logd('results ' .. select('#', touch('1', 2, 3))).
        script += "logd('case " + n + "') logd('results ' .. select('#', " + cases[i].first + "))\n";
    }
    WriteScript(script + "logd('done')\n");
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLine("done")) << Log();
    const std::string log = Log();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        // The error text for case i lies between its own "case i" line and the first "results "
        // after it. Searching from begin keeps an earlier case's lines out of the slice.
        const size_t begin = log.find("case " + std::to_string(i) + "\n");
        ASSERT_NE(begin, std::string::npos);
        const size_t end = log.find("results ", begin);
        ASSERT_NE(end, std::string::npos);
        const std::string between = log.substr(begin, end - begin);
        // Exactly ten characters are compared, so the call must have returned no values. Returning
        // one value gives "results 1", and returning ten gives "results 10", which has no newline
        // in those ten characters, so both fail.
        EXPECT_EQ(log.substr(end, 10), "results 0\n");
        if (cases[i].second.empty()) {
            EXPECT_EQ(Count(between, "[ERROR]"), 0u) << between;
        } else {
            // Exactly one ERROR line per failing call, and it must carry the whole usage text.
            EXPECT_EQ(Count(between, "[ERROR]"), 1u) << between;
            EXPECT_NE(between.find(cases[i].second + "\n"), std::string::npos) << between;
        }
    }
}

// A script written in UTF-8 or in the ANSI code page logs its words as UTF-8, as the rest of the
// log is written.
TEST_F(ScriptTest, LogdWritesUtf8FromScriptsOfEitherEncoding) {
    struct Case {
        const char* what;
        std::string words;  // "中文设备" as the script's file holds it
    };
    // Both entries hold the same words, once in each encoding. The expected log line below is
    // always the UTF-8 form.
    const Case cases[] = {
        {"utf-8 script", "\xE4\xB8\xAD\xE6\x96\x87\xE8\xAE\xBE\xE5\xA4\x87"},
        {"code page 936 script", "\xD6\xD0\xCE\xC4\xC9\xE8\xB1\xB8"},
    };
    // Each case writes a new script and stops it before the next case starts. The index in "said
    // n" and "done n" means a line from an earlier case can never satisfy this case's wait or
    // search.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string n = std::to_string(i);
        WriteScript("logd('said " + n + " " + cases[i].words + "')\nlogd('done " + n + "')\n");
        CScript::Instance().Start();
        ASSERT_TRUE(WaitForLine("done " + n)) << Log();
        EXPECT_NE(Log().find("said " + n + " \xE4\xB8\xAD\xE6\x96\x87\xE8\xAE\xBE\xE5\xA4\x87\n"),
                  std::string::npos)
            << Log();
        CScript::Instance().Stop();
    }
}

// No frame has been handed to the context yet, so every image function must fall back to an empty
// result.
TEST_F(ScriptTest, ImageFunctionsBeforeAnyPicture) {
    // Set so that getpadcode has a known value to return. The extra arguments (1, 2) must not
    // change it.
    GlobalContext::Instance().padCode = "AC22030010001";
    // Fixes the clock so curtime reads 123456. It is released at the end of the test so later
    // tests see the real clock again.
    platform::DriveClock(123456, 0);
    WriteScript(R"(
logd('find ' .. table.concat({findpic(curpath() .. 'a.png', 1)}, ' '))
logd('cmp ' .. cmppic(curpath() .. 'a.png', 0, 0, 10, 10))
logd('text [' .. gettext(0, 0, 10, 10) .. ']')
saveimg(0, 0, 10, 10, curpath() .. 'saved.png')
logd('path ' .. curpath())
logd('pad ' .. getpadcode(1, 2))
logd('time ' .. curtime())
logd('done')
)");
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLine("done")) << Log();
    const std::string log = Log();
    // With no picture, findpic returns five zeros, cmppic returns 0, gettext returns an empty
    // string, and saveimg writes no file.
    EXPECT_EQ(Count(log, "find 0 0 0 0 0\n"), 1u) << log;
    EXPECT_EQ(Count(log, "cmp 0\n"), 1u) << log;
    EXPECT_EQ(Count(log, "text []\n"), 1u) << log;
    EXPECT_EQ(Count(log, "path " + folder_ + "\n"), 1u) << log;
    EXPECT_EQ(Count(log, "pad AC22030010001\n"), 1u) << log;
    EXPECT_EQ(Count(log, "time 123456\n"), 1u) << log;
    EXPECT_FALSE(std::filesystem::exists(folder_ + "saved.png"));
    CScript::Instance().Stop();
    platform::ReleaseClock();
}

// Kept global because the window procedure has no other way to reach the test. Messages are
// recorded in the order they are dispatched.
std::vector<win::MSG> g_posted;

// Records only the script's touch and key messages. Every other message goes to the default
// procedure so the window still behaves normally.
win::LRESULT CollectProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    if (msg == WM_SCRIPT_TOUCH || msg == WM_SCRIPT_KEY) {
        g_posted.push_back(win::MSG{hwnd, msg, wParam, lParam, 0, {}});
        return 0;
    }
    return win::DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(ScriptTest, TouchAndKeyeventPostToTheMainWindow) {
    ASSERT_TRUE(win::RegisterClass(L"ScriptTestWindow", CollectProc));
    const win::HWND window =
        win::CreateWindowEx(0, L"ScriptTestWindow", L"main", win::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    GlobalContext::Instance().mainWindow = window;
    // The calls probe how touch packs its arguments: a fractional x, an x above 16 bits, and a
    // fourth argument that must be ignored.
    WriteScript(R"(
touch(3, 100, 200)
touch(0, 10.5, 20)
touch(2, 70000, 5)
touch(1, 7, 8, 'extra')
keyevent(1)
keyevent(2)
logd('done')
)");
    CScript::Instance().Start();
    // Nothing is dispatched before this point, so the messages sit in the window's queue until the
    // loop below takes them.
    ASSERT_TRUE(WaitForLine("done")) << Log();
    // Posted before the line was written: all are in the queue now.
    win::MSG msg;
    while (win::PeekMessage(&msg, window, 0, 0, win::PM_REMOVE)) win::DispatchMessage(&msg);
    // touch packs y into the high 16 bits of lParam and x into the low 16, with the state in
    // wParam. An x of 70000 keeps only 70000 & 0xFFFF = 4464. keyevent puts its key code in lParam
    // and 0 in wParam.
    const std::vector<std::tuple<win::UINT, win::WPARAM, win::LPARAM>> expected = {
        {WM_SCRIPT_TOUCH, 3, (200 << 16) | 100},
        {WM_SCRIPT_TOUCH, 0, 20 << 16},  // 10.5 is no integer: x reads 0
        {WM_SCRIPT_TOUCH, 2, (5 << 16) | (70000 & 0xFFFF)},
        {WM_SCRIPT_TOUCH, 1, (8 << 16) | 7},
        {WM_SCRIPT_KEY, 0, 1},
        {WM_SCRIPT_KEY, 0, 2},
    };
    // The count must match exactly before the entries are compared one by one.
    ASSERT_EQ(g_posted.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(g_posted[i].message, std::get<0>(expected[i])) << i;
        EXPECT_EQ(g_posted[i].wParam, std::get<1>(expected[i])) << i;
        EXPECT_EQ(g_posted[i].lParam, std::get<2>(expected[i])) << i;
    }
    CScript::Instance().Stop();
    win::DestroyWindow(window);
}

// A 24-bit picture as the decoder would have handed it to the video surface: BGRA rows.
std::shared_ptr<const VIDEO_DATA> AsDecoded(const cv::Mat& bgr) {
    // The Mat is built over the frame's own bytes with no step given. It therefore treats the rows
    // as exactly width × 4 bytes apart. cvtColor writes straight into those bytes because the size
    // and type already match.
    VideoFrame decoded = VIDEO_DATA::Allocate(bgr.cols, bgr.rows);
    cv::Mat bgra(bgr.rows, bgr.cols, CV_8UC4, decoded->data);
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return decoded;
}

// A picture with a place that looks like no other (noise) and a word to read.
class ScriptImageTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Seeded noise, so a 48 × 32 patch matches only at its own place. The light box with dark
        // text gives gettext a word to read.
        picture_ = ocula_test::Noise(640, 360, 7);
        cv::rectangle(picture_, cv::Rect(280, 200, 260, 90), cv::Scalar(235, 240, 245), cv::FILLED);
        cv::putText(picture_, "HELLO", cv::Point(300, 260), cv::FONT_HERSHEY_SIMPLEX, 1.6,
                    cv::Scalar(40, 30, 20), 3, cv::LINE_AA);
        // Installs the picture as the frame every image function in the script reads.
        GlobalContext::Instance().ReplaceFrame(AsDecoded(picture_));
    }
    cv::Mat picture_;
};

TEST_F(ScriptImageTest, FindCompareReadAndSave) {
    // The same piece of the picture is written as a PNG and then looked for at its own place.
    // findpic must report score 0 at 120, 80, size 48 × 32, and cmppic must report 0 there too.
    const cv::Rect part(120, 80, 48, 32);
    ASSERT_TRUE(ocula_test::WritePng(folder_ + "part.png", picture_(part)));
    ASSERT_TRUE(ocula_test::WritePng(folder_ + "other.png", picture_(cv::Rect(10, 10, 48, 32))));
    WriteScript(R"(
logd('find ' .. table.concat({findpic(curpath() .. 'part.png', 1)}, ' '))
logd('same ' .. cmppic(curpath() .. 'part.png', 120, 80, 48, 32))
logd('other ' .. cmppic(curpath() .. 'other.png', 120, 80, 48, 32))
logd('text [' .. gettext(280, 200, 260, 90) .. ']')
logd('dict [' .. gettext(280, 200, 260, 90, 'eng') .. ']')
saveimg(120, 80, 48, 32, curpath() .. 'saved.png')
logd('done')
)");
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLine("done")) << Log();
    const std::string log = Log();
    EXPECT_EQ(Count(log, "find 0 120 80 48 32\n"), 1u) << log;
    EXPECT_EQ(Count(log, "same 0\n"), 1u) << log;
    // A different patch compared at the same place must score something other than 0, but it must
    // still produce exactly one line.
    EXPECT_EQ(Count(log, "other 0\n"), 0u) << log;
    EXPECT_EQ(Count(log, "other "), 1u) << log;
    EXPECT_EQ(Count(log, "text [HELLO]\n"), 1u) << log;
    EXPECT_EQ(Count(log, "dict [HELLO]\n"), 1u) << log;
    const cv::Mat saved = ocula_test::ReadImage(folder_ + "saved.png");
    EXPECT_TRUE(ocula_test::SameImage(saved, picture_(part)));
}

// The picture a simulated device streams (its own H.264 encoder), decoded by the viewer's decoder:
// the record the video surface would have painted.
VideoFrame DecodedDevicePicture() {
    // Each frame is 176 × 320, and three frames are pushed, with a key frame every third.
    peers::H264Config config;
    config.width = 176;
    config.height = 320;
    config.keyInterval = 3;
    peers::H264Source source(config);
    EXPECT_TRUE(source.IsOpen()) << source.Error();
    std::mutex mutex;
    std::condition_variable arrived;
    VideoFrame latest;
    VideoDecodeOptions options;
    options.playerLog = false;
    // Runs on the decoder's thread. It keeps only the newest frame and wakes the wait below.
    options.onFrame = [&](VideoFrame picture) {
        std::lock_guard lock(mutex);
        latest = std::move(picture);
        arrived.notify_all();
    };
    CVideoDecode decoder(options);
    for (const peers::VideoUnit& unit : source.Frames(3)) decoder.Push(unit.Body());
    {
        std::unique_lock lock(mutex);
        // The wait ends at the first decoded frame or at kWaitLimit. If no frame arrives, latest
        // stays null and the caller's ASSERT fails.
        arrived.wait_for(lock, testsupport::kWaitLimit, [&] { return latest != nullptr; });
    }
    // Stops the decoder before the mutex, latest and arrived that its callback captures go out of
    // scope.
    decoder.Stop();
    return latest;
}

TEST_F(ScriptTest, ImageFunctionsOnADevicePicture) {
    VideoFrame decoded = DecodedDevicePicture();
    ASSERT_NE(decoded, nullptr);
    // The decoder's BGRA rows, as the script must see them in 24 bits.
    const cv::Mat bgra(decoded->height, decoded->width, CV_8UC4, decoded->data);
    cv::Mat picture;
    cv::cvtColor(bgra, picture, cv::COLOR_BGRA2BGR);
    GlobalContext::Instance().ReplaceFrame(std::move(decoded));
    // The bands run across the whole width, so only a part as wide as the picture that holds
    // several bands has one place where it fits.
    const cv::Rect part(0, 40, picture.cols, picture.rows / 2);
    ASSERT_TRUE(ocula_test::WritePng(folder_ + "bands.png", picture(part)));
    WriteScript(R"(
logd('find ' .. table.concat({findpic(curpath() .. 'bands.png', 0)}, ' '))
logd('same ' .. cmppic(curpath() .. 'bands.png', 0, 40, 176, 160))
logd('moved ' .. cmppic(curpath() .. 'bands.png', 0, 80, 176, 160))
saveimg(0, 40, 176, 160, curpath() .. 'saved.png')
logd('done')
)");
    CScript::Instance().Start();
    ASSERT_TRUE(WaitForLine("done")) << Log();
    const std::string log = Log();
    EXPECT_EQ(Count(log, "find 0 0 40 176 160\n"), 1u) << log;
    EXPECT_EQ(Count(log, "same 0\n"), 1u) << log;
    EXPECT_EQ(Count(log, "moved 0\n"), 0u) << log;
    EXPECT_TRUE(ocula_test::SameImage(ocula_test::ReadImage(folder_ + "saved.png"), picture(part)));
}

}  // namespace
