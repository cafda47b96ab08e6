// Hostile input a script reaches through its functions: the files it names (a FIFO, a terminal,
// an image bomb shipped with it), the texts it shows and logs, the dictionaries it reads with.
// Each case runs a script against a picture and holds three things: Stop() returns promptly, the
// memory the case takes stays bounded, and the user is told what happened (the script log, the
// toast on screen).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (its allocator interface; not every compiler
// ships the header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <opencv2/imgproc.hpp>

#include "platform/win/window.h"
#include "player/globalcontext.h"
#include "player/msgtip.h"
#include "player/script.h"
#include "stream/decode.h"
#include "stream/log.h"
#include "tests/platform/ocula/testimages.h"
#include "tests/player/scripttestfixture.h"
#include "tests/support/guipump.h"
#include "tests/support/waitfor.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kGui = ::testing::AddGlobalTestEnvironment(
    new testgui::GuiEnvironment("test_player_hostile", {}, [] { CloseMsgTips(); }));

// A hung stop never returns at all; one that is only slow (a sanitized build on a loaded machine)
// returns well within this. How prompt a stop is, is the script benchmark's to measure.
constexpr auto kStopDeadline = testsupport::kWaitLimit;

// Stops the script from another thread while this one serves the display (a toast may need it); a
// stop that has not returned by the deadline ends the test process, since the thread in it can
// never be joined.
void StopWithin(const std::string& what) {
    std::packaged_task<void()> stop([] { CScript::Instance().Stop(); });
    std::future<void> done = stop.get_future();
    std::thread stopper(std::move(stop));
    if (!testgui::ServeModalUntil(
            [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            kStopDeadline)) {
        // Standard error may be closed for the case.
        std::printf("the stop did not return by its deadline for: %s\n", what.c_str());
        std::fflush(stdout);
        std::_Exit(1);
    }
    stopper.join();
}

// The most memory the process held above its start while it lived: the heap's live bytes under
// AddressSanitizer (its quarantine keeps freed blocks resident), else the resident size.
class PeakMemory {
public:
    PeakMemory() : base_(Now()), peak_(base_) {
        sampler_ = std::thread([this] {
            while (!done_.load()) {
                peak_ = std::max(peak_.load(), Now());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~PeakMemory() { Megabytes(); }
    size_t Megabytes() {
        if (!done_.exchange(true)) sampler_.join();
        peak_ = std::max(peak_.load(), Now());
        return peak_ > base_ ? (peak_ - base_) >> 20 : 0;
    }

private:
    static size_t Now() {
#if defined(__SANITIZE_ADDRESS__)
        return __sanitizer_get_current_allocated_bytes();
#else
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) << 10;
        }
        return 0;
#endif
    }

    const size_t base_;
    std::atomic<size_t> peak_;
    std::atomic<bool> done_{false};
    std::thread sampler_;
};

// The toast windows of this process.
std::vector<win::HWND> Toasts() {
    std::vector<win::HWND> out;
    win::EnumWindows([&](win::HWND h) {
        if (win::ProcessOfHandle(h) == win::GetCurrentProcessId() && win::GetClassName(h) == kMsgTipClass)
            out.push_back(h);
        return true;
    });
    return out;
}

std::shared_ptr<const VIDEO_DATA> AsDecoded(const cv::Mat& bgr) {
    VideoFrame decoded = VIDEO_DATA::Allocate(bgr.cols, bgr.rows);
    cv::Mat bgra(bgr.rows, bgr.cols, CV_8UC4, decoded->data);
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return decoded;
}

// A 640 x 360 picture with a word to read; the script's standard input is a pipe that nobody
// writes to, as a terminal nobody types in would be.
class HostileInput : public scripttest::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        cv::Mat picture = ocula_test::Noise(640, 360, 7);
        cv::rectangle(picture, cv::Rect(280, 200, 260, 90), cv::Scalar(235, 240, 245), cv::FILLED);
        cv::putText(picture, "HELLO", cv::Point(300, 260), cv::FONT_HERSHEY_SIMPLEX, 1.6,
                    cv::Scalar(40, 30, 20), 3, cv::LINE_AA);
        GlobalContext::Instance().ReplaceFrame(AsDecoded(picture));
        ASSERT_EQ(::pipe(input_), 0);
        savedInput_ = ::dup(STDIN_FILENO);
        ASSERT_GE(::dup2(input_[0], STDIN_FILENO), 0);
    }
    void TearDown() override {
        ScriptTest::TearDown();
        ::dup2(savedInput_, STDIN_FILENO);
        ::close(savedInput_);
        ::close(input_[0]);
        ::close(input_[1]);
    }
    int input_[2] = {-1, -1};
    int savedInput_ = -1;
};

// Lines go to standard error as well as to the file; a case that logs megabytes keeps them out of
// the test's output.
class QuietStderr {
public:
    QuietStderr() : saved_(::dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~QuietStderr() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

TEST_F(HostileInput, StopIsPromptMemoryBoundedAndTheUserIsTold) {
    ASSERT_EQ(::mkfifo((folder_ + "fifo.png").c_str(), 0600), 0);
    WriteFile("bomb.png", ocula_test::PngBomb(30000, 30000));
    const std::string rejected = ", 未读取: ";
    struct Case {
        const char* what;
        std::string script;             // run once, at the top level
        size_t peakMb;                  // the most memory the case may take
        std::vector<std::string> told;  // lines of the script log, each at least once
        std::function<void()> holds;    // what else must hold before the stop
    };
    const std::vector<Case> cases = {
        {"a toast of a megabyte of text",
         "msgtip(string.rep('x', 1 << 20), 10)",
         64,
         {},
         [] {
             // The toast is on screen, cut to a small box.
             win::HWND toast = nullptr;
             ASSERT_TRUE(testgui::ServeModalUntil(
                 [&] {
                     const std::vector<win::HWND> all = Toasts();
                     if (all.empty() || !win::IsWindowVisible(all.back())) return false;
                     toast = all.back();
                     return true;
                 },
                 std::chrono::seconds(30)));
             win::RECT r{};
             win::GetWindowRect(toast, &r);
             EXPECT_LE(r.right - r.left, kMsgTipMaxTextWidth + 2 * kMsgTipMargin);
             EXPECT_LE(r.bottom - r.top, kMsgTipMaxTextHeight + 2 * kMsgTipMargin);
         }},
        {"findpic on a FIFO",
         "logd('score ' .. findpic(curpath() .. 'fifo.png', 1))",
         16,
         {"findpic 图片不是普通文件" + rejected + folder_ + "fifo.png\n", "score 2147483647\n"},
         {}},
        {"cmppic on its standard input, a pipe nobody writes to",
         "logd('score ' .. cmppic('/dev/stdin', 0, 0, 40, 30))",
         16,
         {"cmppic 图片不是普通文件" + rejected + "/dev/stdin\n", "score 2147483647\n"},
         {}},
        {"findpic on the terminal",
         "findpic('/dev/tty', 1)",
         16,
         {"findpic 图片不是普通文件" + rejected + "/dev/tty\n"},
         {}},
        {"findpic on an image bomb of 30000 x 30000",
         "logd('score ' .. findpic(curpath() .. 'bomb.png', 1))",
         16,
         {"findpic 图片尺寸 30000x30000 过大 (上限 640x360, 16777216 像素)" + rejected + folder_ +
              "bomb.png\n",
          "score 2147483647\n"},
         {}},
        {"cmppic on an image bomb of 30000 x 30000",
         "cmppic(curpath() .. 'bomb.png', 0, 0, 40, 30)",
         16,
         {"cmppic 图片尺寸 30000x30000 过大 (上限 8192x8192, 16777216 像素)" + rejected + folder_ +
          "bomb.png\n"},
         {}},
        {"gettext with one dictionary named again and again",
         "for i = 1, 8 do logd('read [' .. gettext(280, 200, 260, 90, ('eng+'):rep(i - 1) .. 'eng') .. ']') "
         "end",
         48,
         {"read [HELLO]\n", "read []\n"},
         {}},
        // Last: it pushes the earlier cases' lines out of the log file.
        {"logd in a loop, 15 MB of lines",
         "local s = ('x'):rep(1000) for i = 1, 15000 do logd(s) end",
         32,
         {"日志超过 4 MB, 此前的 "},
         [this] {
             EXPECT_LE(std::filesystem::file_size(folder_ + "lua_script.log"), kLogFileLimit);
             EXPECT_LE(std::filesystem::file_size(folder_ + "lua_script.log.1"), kLogFileLimit);
         }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string begin = "begin " + std::to_string(i), end = "end " + std::to_string(i);
        WriteScript("logd('" + begin + "') " + c.script + " logd('" + end + "') function main() end\n");
        size_t peakMb = 0;
        int64_t stopMs = 0;
        {
            QuietStderr quiet;
            PeakMemory peak;
            CScript::Instance().Start();
            // Loading a dictionary or writing megabytes of lines takes a while under the sanitizers.
            EXPECT_TRUE(WaitForLog(
                [&](const std::string& log) { return log.find(end + "\n") != std::string::npos; }, 6000))
                << Log().substr(0, 2000);
            if (c.holds) c.holds();
            const auto stopping = std::chrono::steady_clock::now();
            StopWithin(c.what);
            stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                           stopping)
                         .count();
            peakMb = peak.Megabytes();
        }
        std::printf("  %s: stop %lld ms, peak %zu MB (at most %zu)\n", c.what, static_cast<long long>(stopMs),
                    peakMb, c.peakMb);
        EXPECT_LE(peakMb, c.peakMb);
        const std::string log = Log();
        for (const std::string& line : c.told)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log.substr(0, 2000);
        CloseMsgTips();
    }
    // Only what was refused is an error: the scripts themselves ran to their end.
    EXPECT_EQ(Count(Log(), "lua 脚本调用错误"), 0u);
}

}  // namespace
