// The device page with a large account: a 1,000-device list reply with 20 groups, from the
// reply's bytes to the rows laid out on the page (the envelope and the device records read, the
// group list, the rows in view built and every other row given its place, the grid laid out),
// beside the time of the parsing alone. The rows built later, as they scroll into view, are
// counted apart.
// Run by ./run bench in a release build; the main window is the real one, on the display.
// The first list of a process is what a user's first sign-in costs, so it is printed apart from
// the runs after it. An argument sets the number of runs (default 7; 1 measures the first alone).

#include <sys/resource.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/skydesk/benchsandbox.h"
#include "bench/skydesk/windowpump.h"
#include "platform/base/folders.h"
#include "platform/dui/paintmanager.h"
#include "platform/gui/guiapplication.h"
#include "platform/win/message.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/ui/devicerowslot.h"
#include "skydesk/ui/mainwnd.h"
#include "skydesk/ui/skydeskstartup.h"
#include "tests/peers/service/testservice.h"

namespace {

constexpr int kDevices = 1000;
constexpr int kGroups = 20;
constexpr int kDefaultRuns = 7;

// One page of the list as the service sends it, with every device at once.
std::string DeviceListReply() {
    std::string data;
    for (int i = 0; i < kDevices; ++i) {
        const std::string id = std::to_string(100000 + i);
        if (i > 0) data += ',';
        data += "{\"id\":\"" + id + "\",\"name\":\"设备 " + id + "\",\"ip\":\"10.0." +
                std::to_string(i / 250) + "." + std::to_string(i % 250) +
                "\",\"adb_port\":\"5555\",\"adb_status\":\"1\",\"sn\":\"PAD" + id +
                "\",\"online_status\":\"1\",\"virtual_status\":\"1\",\"time_left\":\"" +
                std::to_string(86400 * (1 + i % 30)) + "\",\"bind_plan_type\":\"标准\",\"group_id\":\"" +
                std::to_string(1 + i % kGroups) + "\"}";
    }
    const std::string payload = "{\"page_index\":1,\"pages\":1,\"data\":[" + data + "]}";
    // The payload travels as a JSON text inside the envelope's message.
    std::string escaped;
    for (char c : payload) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return "{\"status\":true,\"message\":\"" + escaped + "\"}";
}

bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return bench::PumpWindow(done, limit, std::chrono::milliseconds(20));
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
    win::GuiApplication app(argc, argv);
    RegisterSkydeskSkins();
    // The window starts up against the local test service, in a data folder of its own; the page
    // is then driven here.
    testservice::TestService service;
    if (!service.start()) {
        std::fprintf(stderr, "the test service did not start\n");
        return 1;
    }
    bench::BenchSandbox sandbox("bench_devicepage");
    if (!sandbox.ok()) return 1;
    bench::BenchSandbox::UseService(service.baseUrl(), service.caFile());

    CMainWnd window;
    if (window.Create(nullptr, CMainWnd::kWindowTitle, win::WS_VISIBLE | win::WS_OVERLAPPEDWINDOW, 0) ==
        nullptr) {
        std::fprintf(stderr, "the main window could not be made\n");
        return 1;
    }
    window.ShowWindow();
    Pump([&] { return window.StartupDone(); }, std::chrono::seconds(60));
    CClientManager* manager = window.Manager();
    if (manager == nullptr) {
        std::fprintf(stderr, "the main window has no client manager\n");
        return 1;
    }
    manager->m_vecGroups.clear();
    for (int g = 1; g <= kGroups; ++g) {
        DeviceGroup group;
        group.m_sGroupId = std::to_string(g);
        group.m_sGroupName = "分组" + std::to_string(g);
        manager->m_vecGroups.push_back(group);
    }
    window.m_pTabOfMainWnd->SelectItem(1);
    const std::string reply = DeviceListReply();

    std::vector<double> parse, whole, cpu, faults;
    auto minorFaults = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_minflt);
    };
    size_t rows = 0;
    size_t built = 0;
    for (int run = 0; run < runs; ++run) {
        // Between two lists the window serves its messages, as it does while the next reply is on
        // its way: the paint frees the rows the last list replaced.
        Pump([] { return false; }, std::chrono::milliseconds(300));
        const double f0 = minorFaults();
        const std::clock_t c0 = std::clock();
        const auto t0 = std::chrono::steady_clock::now();
        {
            manager->m_vecDevices.clear();
            ApiResult result(reply, ApiResult::kDeviceListForm);
            result.ParseDeviceList(manager->m_vecDevices);
        }
        const auto t1 = std::chrono::steady_clock::now();
        // What the page does when the list job reports that the list is ready.
        window.OnDevicesResult(kDevicesReady, 0);
        window.GetPaintManager().UpdateLayout();
        const auto t2 = std::chrono::steady_clock::now();
        const std::clock_t c2 = std::clock();
        cpu.push_back(1000.0 * static_cast<double>(c2 - c0) / CLOCKS_PER_SEC);
        faults.push_back(minorFaults() - f0);
        parse.push_back(Ms(t1 - t0));
        whole.push_back(Ms(t2 - t0));
        rows = static_cast<size_t>(window.m_pTileOfDevice->GetCount());
        built = 0;
        for (int i = 0; i < window.m_pTileOfDevice->GetCount(); ++i) {
            dui::CControlUI* item = window.m_pTileOfDevice->GetItemAt(i);
            auto* slot = static_cast<CDeviceRowSlot*>(item->GetInterface(L"DeviceRowSlot"));
            if (slot == nullptr || slot->IsBuilt()) ++built;
        }
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) < 0) load[0] = -1;
    std::printf(
        "device page: %d devices, %d groups, %zu rows (%zu built with the list), %d runs, %u cores, "
        "load average %.2f\n",
        kDevices, kGroups, rows, built, runs, std::thread::hardware_concurrency(), load[0]);
    auto line = [](const char* what, const std::vector<double>& all, size_t from, const char* note) {
        const std::vector<double> times(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
        std::printf("  %-20s min %8.2f ms  median %8.2f ms  max %8.2f ms%s\n", what,
                    *std::min_element(times.begin(), times.end()), Median(times),
                    *std::max_element(times.begin(), times.end()), note);
    };
    std::printf(
        "  first run: parse only %.2f ms, reply to laid-out %.2f ms (target < 100 ms), CPU %.2f ms, "
        "%.0f page faults\n",
        parse[0], whole[0], cpu[0], faults[0]);
    if (runs > 1) {
        std::printf("  runs 2 to %d:\n", runs);
        line("parse only", parse, 1, "");
        line("reply to laid-out", whole, 1, "  (target < 100 ms)");
        line("  its CPU time", cpu, 1, "  (the process's, less distorted by load)");
        std::printf("  %-20s min %8.0f     median %8.0f     max %8.0f\n", "  page faults",
                    *std::min_element(faults.begin() + 1, faults.end()),
                    Median({faults.begin() + 1, faults.end()}),
                    *std::max_element(faults.begin() + 1, faults.end()));
    }
    win::DestroyWindow(window.GetHWND());
    window.FinishJobs();
    return rows == static_cast<size_t>(kDevices) ? 0 : 1;
}
