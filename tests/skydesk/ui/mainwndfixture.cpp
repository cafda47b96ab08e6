/*
 * Runs the main window in the test process against the local test service and drives it the way a
 * user would. The constructor gives the service one user and a small app catalogue, then points
 * the program at it through environment variables; SetUp stops the test if the service did not
 * start. Every wait goes through PumpUntil, which serves the test thread until a condition holds
 * and then drops any leftover WM_QUIT. CloseWindow destroys the window, lets its jobs end and
 * frees it; TearDown also drains box and menu answers that no test consumed.
 */
#include "tests/skydesk/ui/mainwndfixture.h"

#include <filesystem>

#include "platform/dui/edit.h"
#include "platform/dui/list.h"
#include "platform/dui/paintmanager.h"
#include "platform/dui/uitesthooks.h"
#include "platform/dui/windowimplbase.h"
#include "platform/gui/paint.h"
#include "platform/win/message.h"
#include "platform/win/window.h"
#include "skydesk/service/helpers.h"
#include "skydesk/ui/skydeskstartup.h"
#include "tests/peers/service/cataloguecalls.h"
#include "tests/skydesk/ui/privateruntime.h"
#include "tests/support/guipump.h"

namespace skydesktest {
namespace {

const PrivateRuntimeFolder kRuntime;

// One page of the service's app list.
constexpr int kSignInCatalogueApps = 20;

// Registered at namespace scope, so the environment exists before any test runs; gtest takes
// ownership of the object made with new.
[[maybe_unused]] ::testing::Environment* const kGui =
    ::testing::AddGlobalTestEnvironment(new testgui::GuiEnvironment("test_skydesk_ui", [] {
        win::hooks::Enable(true);
        dui::CPaintManagerUI::SetInstance(nullptr);
        RegisterSkydeskSkins();
    }));

// Drops a WM_QUIT a window's end left for the outer loop: it is not for the next wait.
void DropQuit() {
    win::MSG msg;
    // Loops until none is left, so several quits from several window ends are all removed.
    while (win::PeekMessage(&msg, nullptr, win::WM_QUIT, win::WM_QUIT, win::PM_REMOVE)) {
    }
}

}  // namespace

MainWndFixture::MainWndFixture() {
    // The user and the catalogue go in before start(), so the first request already finds them.
    service.addUser(kUserName, kPassword);
    // Every first sign-in syncs the app market with its icons: a small catalogue keeps that short.
    // Suites of the app market install their own.
    testservice::InstallCatalogueCalls(service, testservice::DefaultCatalogue(kSignInCatalogueApps));
    started = service.start();
    // The URL and upload port are only known once the service has started, so these variables are
    // set after start().
    url.emplace("SKYDESK_SERVICE_URL", service.baseUrl());
    uploadPort.emplace("SKYDESK_UPLOAD_PORT", std::to_string(service.uploadPort()));
}

MainWndFixture::~MainWndFixture() {
    CloseWindow();
}

void MainWndFixture::SetUp() {
    // A constructor cannot use ASSERT, so a failed start is reported here and the test body is
    // skipped.
    ASSERT_TRUE(started);
    // Discards records left by earlier tests, so this test's takes start empty.
    win::hooks::TakeShown();
    win::hooks::TakeTrayCalls();
    win::hooks::TakeShellOpens();
}

void MainWndFixture::TearDown() {
    CloseWindow();
    // Answers a test queued and nothing asked for are not for the next test.
    while (true) {
        win::hooks::Answer unused;
        // Keeps looping while either queue still yields an answer; it ends only when both are
        // empty.
        if (!win::hooks::detail::TakeAnswer(win::hooks::Kind::MessageBox, unused) &&
            !win::hooks::detail::TakeAnswer(win::hooks::Kind::Menu, unused)) {
            break;
        }
    }
}

std::string MainWndFixture::DataFolder() const {
    // Ends with a slash so callers can append file names: with home "/tmp/h/", this gives
    // "/tmp/h/data/Skydesk/", under XDG_DATA_HOME "/tmp/h/data".
    return home.path() + "data/Skydesk/";
}

bool MainWndFixture::WindowAlive() const {
    // window_ is null after CloseWindow, and the HWND can be gone while the object remains if the
    // program destroyed the window itself.
    return window_ && win::IsWindow(window_->GetHWND());
}

bool MainWndFixture::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const bool ok = testgui::PumpUntil(done, limit);
    DropQuit();
    return ok;
}

bool MainWndFixture::PumpUntilQuit(const std::function<void()>& look, std::chrono::milliseconds limit) {
    testgui::PumpUntil(
        [&] {
            look();
            return false;
        },
        limit);
    win::MSG msg;
    bool quit = false;
    while (win::PeekMessage(&msg, nullptr, win::WM_QUIT, win::WM_QUIT, win::PM_REMOVE)) quit = true;
    return quit;
}

bool MainWndFixture::CreateMainWindow() {
    // The folders are made before Create, so they already exist when the window's start-up runs.
    std::filesystem::create_directories(DataFolder() + "Cache");
    std::filesystem::create_directories(DataFolder() + "Icon");
    window_ = std::make_unique<CMainWnd>();
    if (window_->Create(nullptr, CMainWnd::kWindowTitle, win::WS_VISIBLE | win::WS_OVERLAPPEDWINDOW,
                        win::WS_EX_ACCEPTFILES) == nullptr) {
        return false;
    }
    window_->CenterWindow();
    window_->ShowWindow();
    return true;
}

bool MainWndFixture::OpenWindow() {
    if (!CreateMainWindow()) return false;
    // Stops early if the window died during start-up; the trailing WindowAlive turns that case
    // into false.
    return PumpUntil([&] { return !WindowAlive() || window_->StartupDone(); }) && WindowAlive();
}

bool MainWndFixture::SignIn(const std::string& name, const std::string& password) {
    if (!WindowAlive()) return false;
    if (!Type(L"EditOfLoginName", Utf8ToWString(name)) || !Type(L"EditOfLoginPwd", Utf8ToWString(password))) {
        return false;
    }
    if (!Click(L"BtnOfLogin")) return false;
    // Tab 1 of m_pTabOfMainWnd is the main page, so this holds only after the sign-in has switched
    // pages.
    return PumpUntil([&] { return window_->SignedIn() && window_->m_pTabOfMainWnd->GetCurSel() == 1; });
}

bool MainWndFixture::WaitForJobs(std::chrono::milliseconds limit) {
    if (!WindowAlive()) return false;
    // A job reports with SendMessage, so the jobs its result starts are known before it ends. The
    // app market's sync posts its end instead: its button comes back with that message, which
    // then starts the shown list's query.
    return PumpUntil(
        [&] {
            return !window_->JobsRunning() && window_->m_nWaitDepth == 0 &&
                   window_->m_pBtnOfAppRefresh->IsEnabled();
        },
        limit);
}

bool MainWndFixture::WaitForFirstLoads(std::chrono::milliseconds limit) {
    return WindowAlive() && window_->SignedIn() && WaitForJobs(limit);
}

void MainWndFixture::CloseWindow() {
    if (!window_) return;
    // Destroying first lets the WM_QUIT it may post be dropped next; FinishJobs runs before reset,
    // so the object still exists while its jobs end.
    if (WindowAlive()) win::DestroyWindow(window_->GetHWND());
    DropQuit();
    window_->FinishJobs();
    window_.reset();
}

void MainWndFixture::AnswerBox(int id) {
    win::hooks::QueueAnswer(win::hooks::Kind::MessageBox, {id, {}});
}

void MainWndFixture::AnswerMenu(int id) {
    win::hooks::QueueAnswer(win::hooks::Kind::Menu, {id, {}});
}

std::vector<win::hooks::Shown> MainWndFixture::TakeShown() {
    return win::hooks::TakeShown();
}

std::optional<win::hooks::Shown> MainWndFixture::WaitForBox(const std::wstring& text,
                                                            std::chrono::milliseconds limit) {
    std::optional<win::hooks::Shown> found;
    PumpUntil(
        [&] {
            // Taken records are kept in pendingShown_, so boxes seen while waiting for another
            // text remain available to a later WaitForBox.
            for (win::hooks::Shown& shown : win::hooks::TakeShown())
                pendingShown_.push_back(std::move(shown));
            for (auto it = pendingShown_.begin(); it != pendingShown_.end(); ++it) {
                // Only the first match is removed; a second box with the same text stays pending.
                if (it->kind == win::hooks::Kind::MessageBox && it->text == text) {
                    found = *it;
                    pendingShown_.erase(it);
                    return true;
                }
            }
            return false;
        },
        limit);
    return found;
}

dui::CControlUI* MainWndFixture::Find(const std::wstring& name) {
    return WindowAlive() ? dui::hooks::FindControl(Hwnd(), name) : nullptr;
}

bool MainWndFixture::Type(const std::wstring& editName, const std::wstring& text) {
    return dui::hooks::TypeOver(Hwnd(), editName, text);
}

bool MainWndFixture::Click(const std::wstring& name) {
    return WindowAlive() && dui::hooks::ClickControl(Hwnd(), name);
}

bool ClickMiddle(win::HWND hwnd, dui::CControlUI* control, bool right) {
    dui::CPaintManagerUI* pm = dui::CPaintManagerUI::FromWindow(hwnd);
    if (pm == nullptr || control == nullptr || !control->IsVisible()) return false;
    // Lays the tree out first, so GetPos reflects the current layout and not the last painted one.
    pm->UpdateLayout();
    const auto& rc = control->GetPos();
    // The point is the rectangle's midpoint: left 10, right 110, top 20, bottom 60 gives (60, 40).
    const win::LPARAM at = win::MAKELPARAM(static_cast<unsigned>((rc.left + rc.right) / 2),
                                           static_cast<unsigned>((rc.top + rc.bottom) / 2));
    // The move comes first, so the control has hover state before the press; SendMessage means all
    // three are handled before this returns.
    win::SendMessage(hwnd, win::WM_MOUSEMOVE, 0, at);
    win::SendMessage(hwnd, right ? win::WM_RBUTTONDOWN : win::WM_LBUTTONDOWN,
                     right ? win::MK_RBUTTON : win::MK_LBUTTON, at);
    win::SendMessage(hwnd, right ? win::WM_RBUTTONUP : win::WM_LBUTTONUP, 0, at);
    return true;
}

bool MainWndFixture::ChooseGroup(int entry) {
    if (!WindowAlive()) return false;
    auto* list = window_->m_pListOfDeviceGroupSel;
    // Rejects an entry past the end, for example entry 3 when the list holds 3 items.
    if (!list->IsVisible() || entry >= list->GetCount()) return false;
    // Scrolls first, so the item has an on-screen position for ClickMiddle to press.
    list->EnsureVisible(entry);
    dui::CControlUI* item = list->GetItemAt(entry);
    return ClickMiddle(Hwnd(), item);
}

std::wstring MainWndFixture::Text(const std::wstring& name) {
    return WindowAlive() ? dui::hooks::ControlText(Hwnd(), name) : std::wstring();
}

bool MainWndFixture::SaveScreenshot(const std::string& name) {
    if (!WindowAlive()) return false;
    const std::string folder = std::string(SKY_SOURCE_DIR) + "/docs/screenshots/";
    std::filesystem::create_directories(folder);
    // The whole window is drawn afresh, so the picture shows every control as it stands now.
    win::InvalidateRect(Hwnd(), nullptr, true);
    // UpdateWindow paints the invalidated window at once, so the picture is taken after the
    // repaint.
    win::UpdateWindow(Hwnd());
    return win::hooks::SaveWindowPicture(Hwnd(), folder + name + ".png");
}

}  // namespace skydesktest
