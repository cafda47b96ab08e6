// The app market's sync of a 10,000-app catalogue, every app with its icon, from the local test
// service into data.db, and the first page of tiles shown: from the press of the sign-in button
// (whose first loads include the sync) until the refresh button is back and the hot list's tiles
// are on the page, in a fresh data folder each run. The service runs in a process of its own, so
// the CPU time counted is the client's alone (the window's thread, the jobs, the toolkit's); its
// kernel part (the sockets' sends and receives, the 10,000 icon files made) and the window
// thread's part are printed beside it.
// Run by ./run bench in a release build; the main window is the real one, on the display.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchstats.h"
#include "bench/skydesk/benchsandbox.h"
#include "bench/skydesk/serviceprocess.h"
#include "bench/skydesk/windowpump.h"
#include "platform/gfx/imagecodec.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/paint.h"
#include "platform/win/message.h"
#include "skydesk/ui/mainwnd.h"
#include "skydesk/ui/skydeskstartup.h"
#include "tests/peers/service/cataloguecalls.h"
#include "tests/peers/service/testservice.h"

namespace {

constexpr int kApps = 10000;
constexpr int kRuns = 5;  // unless "--runs N" asks for another number
// The hot list the first sign-in shows holds this many tiles.
constexpr int kFirstPageTiles = 100;
constexpr double kTargetCpuSeconds = 1.0;
constexpr int kRequestsPerConnection = 1000;
// An app icon as a market serves it: 96 pixels square, a few KB of PNG. A handful of different
// ones go round the apps.
constexpr int kIconSide = 96;
constexpr int kIconKinds = 16;
constexpr const char* kUser = "demo";
constexpr const char* kPassword = "demo1234";

// A picture with shading and grain, so that it packs to what a real icon does, not to a few bytes.
std::string IconPng(int kind) {
    platform::Bitmap icon(kIconSide, kIconSide);
    uint32_t noise = 2463534242u + static_cast<uint32_t>(kind);
    for (int y = 0; y < kIconSide; ++y) {
        for (int x = 0; x < kIconSide; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const int grain = static_cast<int>(noise & 15);
            const int dx = x - kIconSide / 2;
            const int dy = y - kIconSide / 2;
            const bool inside = dx * dx + dy * dy < (kIconSide / 2 - 4) * (kIconSide / 2 - 4);
            icon.SetPixel(
                x, y,
                platform::MakeArgb(inside ? 255 : 0, static_cast<uint8_t>((x * 2 + kind * 40 + grain) & 255),
                                   static_cast<uint8_t>((y * 2 + grain) & 255),
                                   static_cast<uint8_t>((x + y + kind * 15) & 255)));
        }
    }
    std::vector<uint8_t> bytes;
    platform::EncodeImage(icon, platform::ImageType::Png, bytes);
    return std::string(bytes.begin(), bytes.end());
}

bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return bench::PumpWindow(done, limit, std::chrono::milliseconds(5));
}

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// The process's CPU time, or with RUSAGE_THREAD the calling thread's; `kernel` is its part spent in
// the kernel (sockets, file creation).
double CpuSeconds(double* kernel = nullptr, int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    if (kernel != nullptr) *kernel = Seconds(usage.ru_stime);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

struct Run {
    double cpu = 0;
    double kernel = 0;  // of cpu
    double window = 0;  // of cpu: the window's thread (tiles, paints, the job messages)
    double wall = 0;
    int tiles = 0;
    size_t icons = 0;
    bool ok = false;
};

Run OneRun(const std::string& folder) {
    Run run;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    CMainWnd window;
    if (window.Create(nullptr, CMainWnd::kWindowTitle, win::WS_VISIBLE | win::WS_OVERLAPPEDWINDOW, 0) ==
        nullptr)
        return run;
    window.ShowWindow();
    if (Pump([&] { return window.StartupDone(); }, std::chrono::seconds(60))) {
        window.m_pEditOfLoginName->SetText(L"demo");
        window.m_pEditOfLoginPwd->SetText(L"demo1234");
        double kernel0 = 0;
        const double cpu0 = CpuSeconds(&kernel0);
        const double window0 = CpuSeconds(nullptr, RUSAGE_THREAD);
        const auto wall0 = std::chrono::steady_clock::now();
        window.Login();
        run.ok = Pump(
            [&] {
                return window.SignedIn() && window.m_pBtnOfAppRefresh->IsEnabled() && !window.JobsRunning() &&
                       window.m_pTileOfGame->GetCount() == kFirstPageTiles;
            },
            std::chrono::seconds(300));
        // The tiles laid out and painted: what the user sees.
        window.GetPaintManager().UpdateLayout();
        win::InvalidateRect(window.GetHWND(), nullptr, false);
        win::UpdateWindow(window.GetHWND());
        run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        double kernel1 = 0;
        run.cpu = CpuSeconds(&kernel1) - cpu0;
        run.kernel = kernel1 - kernel0;
        run.window = CpuSeconds(nullptr, RUSAGE_THREAD) - window0;
        run.tiles = window.m_pTileOfGame->GetCount();
        for (const auto& entry : std::filesystem::directory_iterator(folder + "/Skydesk/Icon")) {
            if (entry.is_regular_file()) ++run.icons;
        }
    }
    win::DestroyWindow(window.GetHWND());
    window.FinishJobs();
    return run;
}

// Where the debug output goes, which the client's CPU time includes: the sync writes two lines an
// icon.
std::string DebugOutputTarget() {
    struct stat status {};
    if (fstat(STDERR_FILENO, &status) != 0) return "closed";
    if (isatty(STDERR_FILENO)) return "a terminal";
    if (S_ISFIFO(status.st_mode)) return "a pipe";
    if (S_ISREG(status.st_mode)) return "a file";
    if (S_ISCHR(status.st_mode)) return "a device";
    return "a socket or other";
}

}  // namespace

int main(int argc, char** argv) {
    // "--runs N": fewer runs for a profiler or tracer, which slows every one of them down.
    int runs = kRuns;
    if (argc >= 3 && std::string(argv[1]) == "--runs") runs = std::max(1, std::atoi(argv[2]));
    // Before any thread of this process starts: the service is a fork of it. It keeps its
    // connections open for many requests, as a deployed one does; the sync's requests then go over
    // one connection instead of a handshake each.
    testservice::Options options;
    options.keepAliveRequests = kRequestsPerConnection;
    std::vector<std::string> icons;
    size_t iconBytes = 0;
    for (int kind = 0; kind < kIconKinds; ++kind) {
        icons.push_back(IconPng(kind));
        iconBytes += icons.back().size();
    }
    bench::ServiceProcess service(options, [&icons](testservice::TestService& s) {
        s.addUser(kUser, kPassword);
        testservice::Catalogue catalogue = testservice::DefaultCatalogue(kApps);
        for (size_t i = 0; i < catalogue.apps.size(); ++i)
            catalogue.icons[catalogue.apps[i].id] = icons[i % icons.size()];
        testservice::InstallCatalogueCalls(s, catalogue);
    });
    if (!service.ok()) {
        std::fprintf(stderr, "the test service did not start\n");
        return 1;
    }
    bench::BenchSandbox::UseService(service.baseUrl(), service.caFile());

    win::GuiApplication app(argc, argv);
    RegisterSkydeskSkins();
    bench::BenchSandbox sandbox("bench_appsync");
    if (!sandbox.ok()) return 1;

    std::vector<double> cpu, kernel, window, wall;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        const Run run = OneRun(sandbox.folder() + "/run");
        ok = ok && run.ok && run.icons == static_cast<size_t>(kApps);
        std::printf("  run %d: %d tiles, %zu icons, client CPU %.3f s (kernel %.3f s), wall %.3f s%s\n",
                    i + 1, run.tiles, run.icons, run.cpu, run.kernel, run.wall,
                    run.ok ? "" : "  (did not finish)");
        cpu.push_back(run.cpu);
        kernel.push_back(run.kernel);
        window.push_back(run.window);
        wall.push_back(run.wall);
    }
    std::printf(
        "app market sync: %d apps with icons of %zu bytes on average, pages of 20, into data.db, first %d "
        "tiles shown; "
        "%u cores, load average %s; client and service on processors %s\n",
        kApps, iconBytes / icons.size(), kFirstPageTiles, std::thread::hardware_concurrency(),
        bench::LoadAverage().c_str(), bench::Pinning().c_str());
    const bench::Spread c = bench::SpreadOf(cpu);
    const bench::Spread k = bench::SpreadOf(kernel);
    const bench::Spread t = bench::SpreadOf(window);
    const bench::Spread w = bench::SpreadOf(wall);
    std::printf("  client CPU  min %.3f s  median %.3f s  max %.3f s  (target < %.1f s)\n", c.min, c.median,
                c.max, kTargetCpuSeconds);
    // The sockets' sends and receives and the icon files' creation are kernel work: the part of
    // the CPU time that the client's own code does not spend.
    std::printf("    in the kernel  min %.3f s  median %.3f s  max %.3f s\n", k.min, k.median, k.max);
    std::printf("    its window thread  min %.3f s  median %.3f s  max %.3f s\n", t.min, t.median, t.max);
    std::printf("  wall        min %.3f s  median %.3f s  max %.3f s\n", w.min, w.median, w.max);
    std::printf("  debug output to %s\n", DebugOutputTarget().c_str());

    return ok ? 0 : 1;
}
