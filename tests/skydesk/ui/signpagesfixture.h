#pragma once
// What the suites of the sign-in, sign-up, account, menu and settings pages add to the window
// fixture: the settings file's values, the service's requests by path, the end of every job the
// window started, and what a control shows on the screen.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/base/profile.h"
#include "platform/gui/paint.h"
#include "platform/gui/testhooks.h"
#include "platform/win/thread.h"
#include "tests/skydesk/ui/mainwndfixture.h"

namespace skydesktest {

class SignPagesFixture : public MainWndFixture {
protected:
    std::string Config(const char* section, const char* key, const char* fallback = "<missing>") {
        return platform::GetPrivateProfileString(section, key, fallback, ConfigFile());
    }
    size_t Requests(const std::string& path) { return service.requestsTo(path).size(); }
    bool WaitRequests(const std::string& path, size_t count) {
        return PumpUntil([&] { return Requests(path) >= count; });
    }
    // Every job the window started has ended (its result, if any, has been handled).
    bool WaitJobsDone() {
        return PumpUntil([&] {
            for (const win::ThreadHandle& job : Window().m_jobs) {
                if (win::WaitForThread(job, 0) != win::WAIT_OBJECT_0) return false;
            }
            return true;
        });
    }
    // The colours a control shows now (the whole window drawn again first), as 0xRRGGBB values.
    std::set<uint32_t> ColoursOf(const std::wstring& name, int inset = 2) {
        std::set<uint32_t> colours;
        dui::CControlUI* control = Find(name);
        if (control == nullptr) return colours;
        win::InvalidateRect(Hwnd(), nullptr, true);
        win::UpdateWindow(Hwnd());
        const platform::Bitmap picture = win::hooks::WindowPicture(Hwnd());
        const auto rc = control->GetPos();
        for (int y = rc.top + inset; y < rc.bottom - inset; ++y) {
            for (int x = rc.left + inset; x < rc.right - inset; ++x)
                colours.insert(picture.PixelAt(x, y) & 0xFFFFFF);
        }
        return colours;
    }
    // The share of a control's pixels that are about this colour.
    double ShareOf(const std::wstring& name, uint32_t rgb) {
        dui::CControlUI* control = Find(name);
        if (control == nullptr) return 0;
        win::InvalidateRect(Hwnd(), nullptr, true);
        win::UpdateWindow(Hwnd());
        const platform::Bitmap picture = win::hooks::WindowPicture(Hwnd());
        const auto rc = control->GetPos();
        int near = 0, all = 0;
        for (int y = rc.top; y < rc.bottom; ++y) {
            for (int x = rc.left; x < rc.right; ++x) {
                const uint32_t p = picture.PixelAt(x, y);
                auto close = [](uint32_t a, uint32_t b) { return (a > b ? a - b : b - a) < 24; };
                near += close((p >> 16) & 0xFF, (rgb >> 16) & 0xFF) &&
                        close((p >> 8) & 0xFF, (rgb >> 8) & 0xFF) && close(p & 0xFF, rgb & 0xFF);
                ++all;
            }
        }
        return all == 0 ? 0 : static_cast<double>(near) / all;
    }
    // The boxes shown since the last call, as "title|text" lines.
    std::vector<std::wstring> Boxes() {
        std::vector<std::wstring> boxes;
        for (const win::hooks::Shown& shown : TakeShown()) {
            if (shown.kind == win::hooks::Kind::MessageBox) boxes.push_back(shown.title + L"|" + shown.text);
        }
        return boxes;
    }
};

}  // namespace skydesktest
