// The app market's sync of a 10,000-app catalogue, every app with its icon, from the local test
// service into data.db, and the first page of tiles shown: from the press of the sign-in button
// (whose first loads include the sync) until the refresh button is back and the hot list's tiles
// are on the page, in a fresh data folder each run. The service runs in a process of its own, so
// the CPU time counted is the client's alone (the window's thread, the jobs, the toolkit's).
// Run by ./run bench in a release build; the main window is the real one, on the display.

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

#include "bench/skydesk/benchsandbox.h"
#include "bench/skydesk/windowpump.h"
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
constexpr const char* kUser = "demo";
constexpr const char* kPassword = "demo1234";

bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return bench::PumpWindow(done, limit, std::chrono::milliseconds(5));
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The service in a child process: it writes its base address and CA file to `out`, one a line,
// then serves until its input closes.
[[noreturn]] void ServeCatalogue(int out, int in) {
    // The service keeps its connections open for many requests, as a deployed one does; the
    // sync's requests then go over one connection instead of a handshake each.
    testservice::Options options;
    options.keepAliveRequests = kRequestsPerConnection;
    testservice::TestService service(options);
    service.addUser(kUser, kPassword);
    testservice::InstallCatalogueCalls(service, testservice::DefaultCatalogue(kApps));
    if (!service.start()) _exit(1);
    const std::string where = service.baseUrl() + "\n" + service.caFile() + "\n";
    if (write(out, where.data(), where.size()) != static_cast<ssize_t>(where.size())) _exit(1);
    close(out);
    char byte;
    while (read(in, &byte, 1) > 0) {
    }
    _exit(0);
}

struct Run {
    double cpu = 0;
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
        const double cpu0 = CpuSeconds();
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
        run.cpu = CpuSeconds() - cpu0;
        run.tiles = window.m_pTileOfGame->GetCount();
        for (const auto& entry : std::filesystem::directory_iterator(folder + "/Skydesk/Icon")) {
            if (entry.is_regular_file()) ++run.icons;
        }
    }
    win::DestroyWindow(window.GetHWND());
    window.FinishJobs();
    return run;
}

// The processors this process may run on (taskset pins it): "4,5 of 8".
std::string Pinning() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "unknown";
    std::string cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        if (!cpus.empty()) cpus += ",";
        cpus += std::to_string(cpu);
    }
    return cpus + " of " + std::to_string(std::thread::hardware_concurrency());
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

std::string LoadAverage() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // "--runs N": fewer runs for a profiler or tracer, which slows every one of them down.
    int runs = kRuns;
    if (argc >= 3 && std::string(argv[1]) == "--runs") runs = std::max(1, std::atoi(argv[2]));
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return 1;
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        close(toChild[1]);
        close(fromChild[0]);
        ServeCatalogue(fromChild[1], toChild[0]);
    }
    close(toChild[0]);
    close(fromChild[1]);
    std::string where;
    char buffer[512];
    for (ssize_t n; (n = read(fromChild[0], buffer, sizeof buffer)) > 0;)
        where.append(buffer, static_cast<size_t>(n));
    close(fromChild[0]);
    const size_t newline = where.find('\n');
    if (newline == std::string::npos) {
        std::fprintf(stderr, "the test service did not start\n");
        return 1;
    }
    const std::string baseUrl = where.substr(0, newline);
    const std::string caFile = where.substr(newline + 1, where.find('\n', newline + 1) - newline - 1);
    bench::BenchSandbox::UseService(baseUrl, caFile);

    win::GuiApplication app(argc, argv);
    RegisterSkydeskSkins();
    bench::BenchSandbox sandbox("bench_appsync");
    if (!sandbox.ok()) return 1;

    std::vector<double> cpu, wall;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        const Run run = OneRun(sandbox.folder() + "/run");
        ok = ok && run.ok && run.icons == static_cast<size_t>(kApps);
        std::printf("  run %d: %d tiles, %zu icons, client CPU %.3f s, wall %.3f s%s\n", i + 1, run.tiles,
                    run.icons, run.cpu, run.wall, run.ok ? "" : "  (did not finish)");
        cpu.push_back(run.cpu);
        wall.push_back(run.wall);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    std::printf(
        "app market sync: %d apps with icons, pages of 20, into data.db, first %d tiles shown; "
        "%u cores, load average %s; client and service on processors %s\n",
        kApps, kFirstPageTiles, std::thread::hardware_concurrency(), LoadAverage().c_str(),
        Pinning().c_str());
    std::printf("  client CPU  min %.3f s  median %.3f s  max %.3f s  (target < %.1f s)\n", cpu.front(),
                cpu[cpu.size() / 2], cpu.back(), kTargetCpuSeconds);
    std::printf("  wall        min %.3f s  median %.3f s  max %.3f s\n", wall.front(), wall[wall.size() / 2],
                wall.back());
    std::printf("  debug output to %s\n", DebugOutputTarget().c_str());

    close(toChild[1]);
    int status = 0;
    waitpid(child, &status, 0);
    return ok ? 0 : 1;
}
