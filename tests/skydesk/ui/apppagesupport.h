#pragma once
// What the app market and cloud disk suites share: the signed-in window with the user's devices
// once the sign-in's first loads have ended, a gate that holds calls of the service, a catalogue
// for the test service, pictures to serve as icons, presses on one control among many of the
// same name (the tiles and rows of a page), and the colour the screen shows at a point.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dui/control.h"
#include "platform/dui/paintmanager.h"
#include "platform/win/types.h"
#include "tests/peers/service/cataloguecalls.h"
#include "tests/skydesk/ui/mainwndfixture.h"

namespace skydesktest {

// The fixture's one user is the service's first profile.
inline constexpr const char* kFixtureUserId = "10001";

// The window signed in as the fixture's user, who rents `devices` devices (ids from 11, named
// "设备1" …, pad codes "PAD1" …), with every first load of the sign-in ended.
class SignedInPages : public MainWndFixture {
protected:
    void SignInWithDevices(int devices);
    dui::CPaintManagerUI& PM() { return *dui::CPaintManagerUI::FromWindow(Hwnd()); }
};

// Holds calls of the service (on the service's threads) until Release, or 20 s, and counts the
// calls that arrived.
class CallGate {
public:
    void Release();
    void Wait();
    int Arrived();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int arrived_ = 0;
};

// A square PNG of one colour (0xAARRGGBB).
std::string SolidPng(uint32_t argb, int size = 48);

// The market: "应用" (1) with the sub-categories 10 (leaves 101, 102) and 11 (leaf 111), "游戏"
// (112) with the sub-category 20 (leaf 201); `marketApps` apps of the market named "App <i>"
// (ids from 8000, spread over the four leaves in turn) and `ownApps` uploaded by the fixture's
// user named "Mine <i>" (ids from 9000, leaf 101). The service pages hold `pageSize` apps.
testservice::Catalogue MarketCatalogue(int marketApps, int ownApps = 0, int pageSize = 20);

// Moves the mouse onto the middle of the control.
bool HoverOn(win::HWND hwnd, dui::CControlUI* control);

// The colour (0xAARRGGBB) the window shows at a point of its client area.
uint32_t ScreenPixel(win::HWND hwnd, int x, int y);
// True when the colours differ by at most `tolerance` in each of red, green and blue.
bool NearColour(uint32_t a, uint32_t b, int tolerance = 24);

}  // namespace skydesktest
