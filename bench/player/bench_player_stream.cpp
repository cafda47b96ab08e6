// Player streaming 720 x 1280 video at 30 fps with AAC sound from the simulated device:
//  - glass to canvas: from the server handing a picture's packets to its socket to that picture
//    painted on the main window (this process, the real window and decoders), p50 and p99;
//  - the real Player process: its CPU (share of one core) and resident memory while it streams.
//   bench_player_stream [seconds]   (default 60 for each part)

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/stampedsource.h"
#include "devserver.h"
#include "platform/dui/controlfactory.h"
#include "platform/dui/paintmanager.h"
#include "platform/gui/guiapplication.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "player/playerui.h"
#include "player/videocontrol.h"
#include "player_archive.h"
#include "realsource.h"
#include "stream/decode.h"
#include "tests/peers/media/testpicture.h"

extern char** environ;

namespace {

using bench::Clock;
using bench::Percentile;
using bench::StampedSource;

std::vector<std::string> Arguments(uint16_t port) {
    return {"PAD001", "127.0.0.1", std::to_string(port), "session-1", "user-1", "1", "0", "not", "0", "Bench",
            "bench",  "0"};
}

// The window's own loop, which also notes when each picture has been painted: the window paints
// a picture before it returns from its frame message.
void GlassToCanvas(int seconds) {
    auto stamped = std::make_unique<StampedSource>(devserver::MakeRealSource({}, peers::AacConfig{}));
    StampedSource* source = stamped.get();
    devserver::DevServer server({}, std::move(stamped));
    std::vector<double> latencies;
    {
        CPlayerUI window(Arguments(server.Port()));
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        const win::DWORD self = win::GetCurrentThreadId();
        std::thread waker([&] {
            std::this_thread::sleep_until(end);
            win::PostThreadMessage(self, win::WM_NULL, 0, 0);
        });
        win::MSG msg;
        while (Clock::now() < end && win::GetMessage(&msg, nullptr, 0, 0) != 0) {
            int number = -1;
            if (msg.message == WM_VIDEO_FRAME && msg.wParam) {
                auto* frame = reinterpret_cast<VIDEO_DATA*>(msg.wParam);
                number = peers::TestPicture::ReadNumber(frame->data, frame->width, frame->height);
            }
            if (!dui::CPaintManagerUI::TranslateMessage(msg)) win::DispatchMessage(&msg);
            Clock::time_point sent;
            if (number >= 0 && source->Stamp(number, &sent))
                latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
        waker.join();
    }
    printf("glass to canvas over %zu pictures: p50 %.2f ms, p99 %.2f ms, max %.2f ms (targets 16 / 40 ms)\n",
           latencies.size(), Percentile(latencies, 0.5), Percentile(latencies, 0.99),
           Percentile(latencies, 1.0));
}

struct Usage {
    double cpuSeconds = 0;
    long rssKb = 0;
};

Usage UsageOf(pid_t pid) {
    Usage u;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command name, which may hold blanks, in parentheses.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    if (fields.size() > 13)
        u.cpuSeconds =
            double(std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str())) / sysconf(_SC_CLK_TCK);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) u.rssKb = std::atol(line.c_str() + 6);
    return u;
}

void ProcessUsage(int seconds) {
    devserver::DevServer server({}, devserver::MakeRealSource({}, peers::AacConfig{}));
    std::vector<std::string> argv = {PLAYER_PATH};
    for (auto& a : Arguments(server.Port())) argv.push_back(a);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, PLAYER_PATH, nullptr, nullptr, args.data(), environ) != 0) {
        fprintf(stderr, "Player did not start\n");
        return;
    }
    // Measured from the first pictures on, not over the start-up.
    server.WaitFor([](const devserver::Record& r) { return r.videoSent > 30; }, std::chrono::seconds(30));
    const Usage first = UsageOf(pid);
    const auto start = Clock::now();
    long peakKb = first.rssKb;
    printf("  t(s)   RSS(MB)\n");
    for (int t = 5; t <= seconds; t += 5) {
        std::this_thread::sleep_until(start + std::chrono::seconds(t));
        const Usage now = UsageOf(pid);
        peakKb = std::max(peakKb, now.rssKb);
        printf("  %4d   %7.1f\n", t, now.rssKb / 1024.0);
        fflush(stdout);
    }
    const Usage last = UsageOf(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    printf(
        "Player process over %.0f s: CPU %.1f %% of one core, resident %.1f MB (peak %.1f MB), %d pictures "
        "sent\n",
        wall, 100.0 * (last.cpuSeconds - first.cpuSeconds) / wall, last.rssKb / 1024.0, peakKb / 1024.0,
        server.Snapshot().videoSent);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    printf("Player streaming 720x1280 video at 30 fps and AAC, %d s per part, %u cores\n", seconds,
           std::thread::hardware_concurrency());
    {
        int guiArgc = 1;
        win::GuiApplication gui(guiArgc, argv);
        dui::CPaintManagerUI::SetResourceZip(playerArchive());
        dui::CControlFactory::GetInstance()->RegistControl(CVideoControlUI::kClassName,
                                                           [] { return new CVideoControlUI; });
        GlassToCanvas(seconds);
    }
    ProcessUsage(seconds);
    return 0;
}
