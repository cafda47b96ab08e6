// The device page with a large account: a 1,000-device list with 20 groups fetched from the local
// HTTPS test service over TLS, from the press of the refresh button to the rows laid out on the
// page (the list's pages fetched as the service gives them, ten devices a page, every reply read,
// the group list, the rows in view built and every other row given its place, the grid laid out).
// The service runs in a process of its own and keeps its connections open as a deployed one does,
// so the CPU time counted is the client's alone: the window's thread and the list job's.
// Run by ./run bench in a release build; the main window is the real one, on the display.
// The first list of a process is what a user's first refresh costs, so it is printed apart from
// the runs after it. An argument sets the number of runs (default 7; 1 measures the first alone).

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/benchstats.h"
#include "bench/skydesk/benchsandbox.h"
#include "bench/skydesk/serviceprocess.h"
#include "bench/skydesk/windowpump.h"
#include "platform/dui/paintmanager.h"
#include "platform/gui/guiapplication.h"
#include "platform/win/message.h"
#include "skydesk/ui/devicerowslot.h"
#include "skydesk/ui/mainwnd.h"
#include "skydesk/ui/skydeskstartup.h"
#include "tests/peers/service/devicecalls.h"
#include "tests/peers/service/testservice.h"

namespace {

constexpr int kDevices = 1000;
constexpr int kGroups = 20;
constexpr int kDefaultRuns = 7;
// What a user should wait for a list of this size on loopback, and what it may cost the client.
constexpr double kTargetCpuMs = 100;
constexpr double kTargetWallMs = 1000;
// A deployed service keeps a connection open for many requests; the list's pages can then share
// one.
constexpr int kRequestsPerConnection = 1000;
constexpr const char* kUser = "demo";
constexpr const char* kPassword = "demo1234";

std::vector<testservice::DeviceRecord> Devices() {
    std::vector<testservice::DeviceRecord> devices;
    for (int i = 0; i < kDevices; ++i) {
        const std::string id = std::to_string(100000 + i);
        testservice::DeviceRecord device;
        device.id = id;
        device.name = "设备 " + id;
        device.ip = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        device.sn = "PAD" + id;
        device.timeLeft = std::to_string(86400 * (1 + i % 30));
        device.groupId = std::to_string(1 + i % kGroups);
        devices.push_back(device);
    }
    return devices;
}

std::string Groups() {
    std::string json = "{";
    for (int g = 1; g <= kGroups; ++g) {
        const std::string number = std::to_string(g);
        if (g > 1) json += ',';
        json.append("\"").append(number).append("\":\"分组").append(number).append("\"");
    }
    return json + "}";
}

bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return bench::PumpWindow(done, limit, std::chrono::milliseconds(5));
}

// The process's CPU time, or with RUSAGE_THREAD the calling thread's.
double CpuMs(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return 1000.0 * static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
    // Before any thread of this process starts: the service is a fork of it.
    testservice::Options options;
    options.keepAliveRequests = kRequestsPerConnection;
    bench::ServiceProcess service(options, [](testservice::TestService& s) {
        s.addUser(kUser, kPassword);
        s.devices().set(kUser, Devices());
        s.devices().setGroups(kUser, Groups());
    });
    if (!service.ok()) {
        std::fprintf(stderr, "the test service did not start\n");
        return 1;
    }
    bench::BenchSandbox::UseService(service.baseUrl(), service.caFile());
    win::GuiApplication app(argc, argv);
    RegisterSkydeskSkins();
    bench::BenchSandbox sandbox("bench_devicepage");
    if (!sandbox.ok()) return 1;

    CMainWnd window;
    if (window.Create(nullptr, CMainWnd::kWindowTitle, win::WS_VISIBLE | win::WS_OVERLAPPEDWINDOW, 0) ==
        nullptr) {
        std::fprintf(stderr, "the main window could not be made\n");
        return 1;
    }
    window.ShowWindow();
    Pump([&] { return window.StartupDone(); }, std::chrono::seconds(60));
    window.m_pEditOfLoginName->SetText(L"demo");
    window.m_pEditOfLoginPwd->SetText(L"demo1234");
    window.Login();
    // The sign-in's own loads (its device list among them) are done before the first run.
    if (!Pump([&] { return window.SignedIn() && !window.JobsRunning() && !window.m_bListRefreshing; },
              std::chrono::seconds(120))) {
        std::fprintf(stderr, "the sign-in did not finish\n");
        return 1;
    }
    window.m_pTabOfMainWnd->SelectItem(1);

    std::vector<double> cpu, windowCpu, wall;
    size_t rows = 0;
    size_t built = 0;
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        // Between two lists the window serves its messages: the paint frees the rows the last list
        // replaced.
        Pump([] { return false; }, std::chrono::milliseconds(300));
        const double c0 = CpuMs();
        const double w0 = CpuMs(RUSAGE_THREAD);
        const auto t0 = std::chrono::steady_clock::now();
        window.RefreshDeviceList();
        const bool done = Pump(
            [&] {
                return !window.m_bListRefreshing && !window.JobsRunning() &&
                       window.m_pTileOfDevice->GetCount() == kDevices;
            },
            std::chrono::seconds(120));
        window.GetPaintManager().UpdateLayout();
        wall.push_back(Ms(std::chrono::steady_clock::now() - t0));
        windowCpu.push_back(CpuMs(RUSAGE_THREAD) - w0);
        cpu.push_back(CpuMs() - c0);
        ok = ok && done;
        rows = static_cast<size_t>(window.m_pTileOfDevice->GetCount());
        built = 0;
        for (int i = 0; i < window.m_pTileOfDevice->GetCount(); ++i) {
            dui::CControlUI* item = window.m_pTileOfDevice->GetItemAt(i);
            auto* slot = static_cast<CDeviceRowSlot*>(item->GetInterface(L"DeviceRowSlot"));
            if (slot == nullptr || slot->IsBuilt()) ++built;
        }
    }
    std::printf(
        "device page: %d devices in pages of 10 fetched over TLS, %d groups, %zu rows (%zu built with the "
        "list), %d runs; %u cores, load average %s; client and service on processors %s\n",
        kDevices, kGroups, rows, built, runs, bench::Cores(), bench::LoadAverage().c_str(),
        bench::Pinning().c_str());
    std::printf(
        "  first run: refresh to laid-out client CPU %.1f ms (target < %.0f ms), wall %.1f ms "
        "(target < %.0f ms)\n",
        cpu[0], kTargetCpuMs, wall[0], kTargetWallMs);
    if (runs > 1) {
        const bench::Spread c = bench::SpreadOf({cpu.begin() + 1, cpu.end()});
        const bench::Spread t = bench::SpreadOf({windowCpu.begin() + 1, windowCpu.end()});
        const bench::Spread w = bench::SpreadOf({wall.begin() + 1, wall.end()});
        std::printf("  runs 2 to %d:\n", runs);
        std::printf("  client CPU  min %7.1f ms  median %7.1f ms  max %7.1f ms  (target < %.0f ms)\n", c.min,
                    c.median, c.max, kTargetCpuMs);
        std::printf("    its window thread  min %7.1f ms  median %7.1f ms  max %7.1f ms\n", t.min, t.median,
                    t.max);
        std::printf("  wall        min %7.1f ms  median %7.1f ms  max %7.1f ms  (target < %.0f ms)\n", w.min,
                    w.median, w.max, kTargetWallMs);
    }
    win::DestroyWindow(window.GetHWND());
    window.FinishJobs();
    return ok && rows == static_cast<size_t>(kDevices) ? 0 : 1;
}
