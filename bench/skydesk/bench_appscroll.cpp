// The app market with 10,000 tiles (a search that finds every app of the catalogue, each with its
// icon): one turn of the mouse wheel over the tiles, from the wheel event to the tiles at their new
// place painted by Qt and sent to the display (the window's own paint only marks its Qt widget;
// Qt paints it when its deferred update comes), with the CPU time of the whole process, not only
// the window's thread. Beside it, the time the page took
// to build the tiles from the search's result. Run by ./run bench in a release build; the main
// window is the real one, on the display, signed in to the local test service.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include "bench/skydesk/benchsandbox.h"
#include "bench/skydesk/windowpump.h"
#include "platform/dui/container.h"
#include "platform/dui/paintmanager.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/imagecodec.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/paint.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "skydesk/ui/mainwnd.h"
#include "skydesk/ui/skydeskstartup.h"
#include "tests/peers/service/cataloguecalls.h"
#include "tests/peers/service/testservice.h"

namespace {

constexpr int kApps = 10000;
// Turns down, then as many up: the wheel over the first thousands of rows and back.
constexpr int kTurns = 150;
constexpr int kWheelStep = 120;
constexpr int kSearchTab = 4;
constexpr int kAppMarketPage = 5;
// A turn shows within one frame of a 60 Hz display, or the scroll stutters.
constexpr double kTargetMs = 1000.0 / 60;

bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return bench::PumpWindow(done, limit, std::chrono::milliseconds(2));
}

double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Counts the paints Qt gives the window's widget; the picture goes to the display in the same
// turn of Qt's loop, right after the paint.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// An icon of one colour per app, so that what the turns paint is what a user sees.
std::string Icon(uint32_t argb) {
    platform::Bitmap picture(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) picture.SetPixel(x, y, argb);
    std::vector<std::uint8_t> bytes;
    if (!platform::EncodeImage(picture, platform::ImageType::Png, bytes)) return {};
    return std::string(bytes.begin(), bytes.end());
}

void Line(const char* what, std::vector<double> values, const char* unit) {
    std::sort(values.begin(), values.end());
    std::printf("  %-24s min %8.3f %s  median %8.3f %s  max %8.3f %s  (target < %.1f %s)\n", what,
                values.front(), unit, values[values.size() / 2], unit, values.back(), unit, kTargetMs, unit);
}

}  // namespace

int main(int argc, char** argv) {
    win::GuiApplication app(argc, argv);
    RegisterSkydeskSkins();
    testservice::Options options;
    options.keepAliveRequests = 1000;
    testservice::TestService service(options);
    service.addUser("demo", "demo1234");
    testservice::Catalogue catalogue = testservice::DefaultCatalogue(kApps);
    for (size_t i = 0; i < catalogue.apps.size(); ++i) catalogue.apps[i].name = "App " + std::to_string(i);
    testservice::InstallCatalogueCalls(service, catalogue);
    if (!service.start()) {
        std::fprintf(stderr, "the test service did not start\n");
        return 1;
    }
    bench::BenchSandbox sandbox("bench_appscroll");
    if (!sandbox.ok()) return 1;
    bench::BenchSandbox::UseService(service.baseUrl(), service.caFile());
    const std::string& folder = sandbox.folder();
    // The icons are there before the sign-in's sync, which then fetches none.
    const std::string icons = folder + "/Skydesk/Icon/";
    std::filesystem::create_directories(icons);
    for (size_t i = 0; i < catalogue.apps.size(); ++i) {
        const uint32_t colour = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u & 0x00FFFFFFu);
        std::ofstream(icons + catalogue.apps[i].id + ".png", std::ios::binary) << Icon(colour);
    }

    int status = 1;
    {
        CMainWnd window;
        if (window.Create(nullptr, CMainWnd::kWindowTitle, win::WS_VISIBLE | win::WS_OVERLAPPEDWINDOW, 0) ==
            nullptr) {
            std::fprintf(stderr, "the main window could not be made\n");
            return 1;
        }
        window.ShowWindow();
        const win::HWND hwnd = window.GetHWND();
        dui::CTileLayoutUI* tiles = window.m_pTileOfGame;
        bool ready = Pump([&] { return window.StartupDone(); }, std::chrono::seconds(60));
        if (ready) {
            window.m_pEditOfLoginName->SetText(L"demo");
            window.m_pEditOfLoginPwd->SetText(L"demo1234");
            window.Login();
            ready = Pump(
                [&] {
                    return window.SignedIn() && window.m_pBtnOfAppRefresh->IsEnabled() &&
                           !window.JobsRunning();
                },
                std::chrono::seconds(300));
        }
        // The search for "App" as the page starts it, and its tiles on the app market's page.
        double build = 0;
        if (ready) {
            // The main menu's app market, as the user opens it.
            window.m_pOptOfAppTab->Selected(true);
            ready = Pump(
                [&] {
                    return window.m_pTabOfMainWnd->GetCurSel() == kAppMarketPage && !window.JobsRunning();
                },
                std::chrono::seconds(60));
            window.appKind = kSearchTab;
            window.m_pTabOfAppList->SelectItem(0);
            const std::wstring text = L"App";
            const auto t0 = std::chrono::steady_clock::now();
            window.LoadAppList(0, &text);
            ready = Pump([&] { return tiles->GetCount() == kApps && !window.JobsRunning(); },
                         std::chrono::seconds(300));
            window.GetPaintManager().UpdateLayout();
            win::InvalidateRect(hwnd, nullptr, false);
            win::UpdateWindow(hwnd);
            build = Ms(std::chrono::steady_clock::now() - t0);
        }
        if (ready) {
            const dui::RECT view = tiles->GetPos();
            const win::POINT over{(view.left + view.right) / 2, (view.top + view.bottom) / 2};
            // The wheel turns what is under the mouse: it goes over the tiles first.
            win::SendMessage(hwnd, win::WM_MOUSEMOVE, 0,
                             win::MAKELPARAM(static_cast<unsigned>(over.x), static_cast<unsigned>(over.y)));
            if (tiles->GetScrollRange() <= 0) std::fprintf(stderr, "the tiles do not scroll\n");
            PaintCounter counter;
            QWidget* widget = win::hooks::WidgetOf(hwnd);
            if (widget != nullptr) widget->installEventFilter(&counter);
            std::vector<double> wall, cpu;
            bool moved = true;
            int shown = 0;
            for (int turn = 0; turn < 2 * kTurns && moved; ++turn) {
                const int delta = turn < kTurns ? -kWheelStep : kWheelStep;
                const int before = tiles->GetScrollPos();
                const int paints = counter.paints;
                const double cpu0 = ProcessCpuMs();
                const auto t0 = std::chrono::steady_clock::now();
                win::hooks::InjectWheel(hwnd, over, delta);
                moved = Pump([&] { return tiles->GetScrollPos() != before; }, std::chrono::seconds(10));
                win::UpdateWindow(hwnd);
                // Qt's deferred update of the widget, which is what reaches the display.
                if (Pump(
                        [&] {
                            QCoreApplication::sendPostedEvents();
                            return counter.paints != paints;
                        },
                        std::chrono::seconds(1)))
                    ++shown;
                wall.push_back(Ms(std::chrono::steady_clock::now() - t0));
                cpu.push_back(ProcessCpuMs() - cpu0);
            }
            double load[3] = {0, 0, 0};
            if (getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = -1;
            std::printf(
                "app market scroll: %d tiles (%d columns), one wheel turn of %d px to Qt's paint for the "
                "display; "
                "%u cores, load average %.2f %.2f %.2f\n",
                tiles->GetCount(), tiles->GetColumns(), dui::CContainerUI::kScrollLine,
                std::thread::hardware_concurrency(), load[0], load[1], load[2]);
            std::printf("  search to %d tiles shown: %.1f ms\n", kApps, build);
            std::printf("  %d of %zu turns painted by Qt for the display\n", shown, wall.size());
            Line("wheel turn, wall", wall, "ms");
            Line("wheel turn, process CPU", cpu, "ms");
            if (widget != nullptr) widget->removeEventFilter(&counter);
            if (moved) status = 0;
        } else {
            std::fprintf(stderr, "the tiles did not come\n");
        }
        win::DestroyWindow(hwnd);
        window.FinishJobs();
    }
    return status;
}
