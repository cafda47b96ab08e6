/*
 * Sets up the shared test state and helpers: a signed-in window whose device list comes from the
 * test service, a gate that makes the service's threads wait until the test lets them go,
 * solid-colour PNGs, a built market catalogue, mouse hovers and screen pixels. The devices must be
 * given to the service before the window opens, because the sign-in's first loads read them.
 */
#include "tests/skydesk/ui/apppagesupport.h"

#include "platform/dui/paintmanager.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/imagecodec.h"
#include "platform/gui/paint.h"
#include "platform/gui/testhooks.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "tests/peers/service/devicecalls.h"

namespace skydesktest {

// The records go to the service before OpenWindow so that the sign-in's loads find them. For
// example, devices = 2 gives ids "11" and "12", names 设备1 and 设备2, and pad codes PAD1 and PAD2.
// Each ASSERT returns from this void method on failure.
void SignedInPages::SignInWithDevices(int devices) {
    std::vector<testservice::DeviceRecord> records;
    for (int i = 0; i < devices; ++i) {
        testservice::DeviceRecord device;
        device.id = std::to_string(11 + i);
        device.name = "设备" + std::to_string(i + 1);
        device.sn = "PAD" + std::to_string(i + 1);
        records.push_back(device);
    }
    service.devices().set(kUserName, records);
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(SignIn());
    // The groups' read at sign-in reads the devices too.
    ASSERT_TRUE(WaitForFirstLoads());
    ASSERT_EQ(Manager().m_vecDevices.size(), static_cast<size_t>(devices));
}

// The flag is set under the mutex, so a Wait that comes after Release sees the gate open and does
// not block. notify_all wakes every waiting call.
void CallGate::Release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

// The call is counted before it waits, so Arrived includes calls still held. The predicate guards
// against spurious wakeups. After 20 s the call goes on even if the gate is still closed.
void CallGate::Wait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
}

int CallGate::Arrived() {
    std::lock_guard lock(mutex_);
    return arrived_;
}

std::string SolidPng(uint32_t argb, int size) {
    platform::Bitmap picture(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) picture.SetPixel(x, y, argb);
    std::vector<std::uint8_t> bytes;
    // An encoding failure gives an empty string rather than partial bytes.
    if (!platform::EncodeImage(picture, platform::ImageType::Png, bytes)) return {};
    return std::string(bytes.begin(), bytes.end());
}

testservice::Catalogue MarketCatalogue(int marketApps, int ownApps, int pageSize) {
    testservice::Catalogue catalogue;
    catalogue.pageSize = pageSize;
    catalogue.categories = {{1, 0, "应用"},    {112, 0, "游戏"},  {10, 1, "社交"},
                            {11, 1, "工具"},   {20, 112, "休闲"}, {101, 10, "聊天"},
                            {102, 10, "社区"}, {111, 11, "效率"}, {201, 20, "益智"}};
    const char* leaves[] = {"101", "102", "111", "201"};
    for (int i = 0; i < marketApps; ++i) {
        testservice::CatalogueApp app;
        app.id = std::to_string(8000 + i);
        app.name = "App " + std::to_string(i);
        app.version = "1." + std::to_string(i % 10);
        // The apps go to the four leaves in turn; for example, i = 5 gives leaf "102" and version
        // "1.5".
        app.category = leaves[i % 4];
        catalogue.apps.push_back(app);
    }
    for (int i = 0; i < ownApps; ++i) {
        testservice::CatalogueApp app;
        app.id = std::to_string(9000 + i);
        app.sourceType = "2";
        app.source = kFixtureUserId;
        app.name = "Mine " + std::to_string(i);
        app.version = "0.1";
        app.category = "101";
        catalogue.apps.push_back(app);
    }
    return catalogue;
}

namespace {

win::LPARAM Middle(dui::CControlUI* control) {
    const dui::RECT& rc = control->GetPos();
    // Centre of the control's rectangle: left 10 and right 30 give x = 20.
    return win::MAKELPARAM(static_cast<unsigned>((rc.left + rc.right) / 2),
                           static_cast<unsigned>((rc.top + rc.bottom) / 2));
}

}  // namespace

bool HoverOn(win::HWND hwnd, dui::CControlUI* control) {
    dui::CPaintManagerUI* pm = dui::CPaintManagerUI::FromWindow(hwnd);
    if (pm == nullptr || control == nullptr) return false;
    // Updates the layout first so that GetPos gives the control's current place before the
    // midpoint is taken.
    pm->UpdateLayout();
    win::SendMessage(hwnd, win::WM_MOUSEMOVE, 0, Middle(control));
    return true;
}

uint32_t ScreenPixel(win::HWND hwnd, int x, int y) {
    // The whole window painted as it is now, whatever parts were marked as changed.
    win::InvalidateRect(hwnd, nullptr, false);
    win::UpdateWindow(hwnd);
    return win::hooks::WindowPicture(hwnd).PixelAt(x, y);
}

bool NearColour(uint32_t a, uint32_t b, int tolerance) {
    // Alpha is never compared; only the red, green and blue bytes are. For example, 0xFF102030
    // against 0x00182030 differs by 8 in red, which is within 24, so the result is true.
    for (int shift : {16, 8, 0}) {
        const int ca = static_cast<int>((a >> shift) & 0xFF);
        const int cb = static_cast<int>((b >> shift) & 0xFF);
        if (ca - cb > tolerance || cb - ca > tolerance) return false;
    }
    return true;
}

}  // namespace skydesktest
