#pragma once
// CSetqualityUI: the small popup of the "bitrate" button, four picture qualities in level order.
// A choice goes to the main window (which sends it to the device and shows it on the button);
// a level the server reports only moves the highlight. The popup hides when it loses activation,
// so a click anywhere else closes it.

#include <array>
#include <string>

#include "platform/dui/windowimplbase.h"

class IPlayerWindow;

class CSetqualityUI : public dui::WindowImplBase {
public:
    static constexpr int kLevels = 4;
    static constexpr dui::DWORD kCurrentColor = 0xFF4EC2BC;
    static constexpr dui::DWORD kOtherColor = 0xFF999999;
    static constexpr int kWidth = 88;
    static constexpr int kHeight = 120;

    explicit CSetqualityUI(IPlayerWindow* owner) : owner_(owner) {}

    // The option button of a level and the text it shows ("高清", "普清", "高速", "极速").
    static const wchar_t* OptionName(int level);
    static const wchar_t* LevelText(int level);

    int Level() const { return level_; }
    // Main window, on a press: true when the press is the one that closes the popup (it was open,
    // or its loss of activation to this very press has just hidden it); the popup is then hidden.
    // Such a press only closes the popup and reaches nothing else.
    bool TakeClosingPress();
    // Highlights `level` (0 to 3) as the current one; other values change nothing.
    void MoveHighlight(int level);

protected:
    std::wstring GetWindowClassName() const override { return L"setqualiity"; }
    std::wstring GetSkinFolder() override { return L""; }
    std::wstring GetSkinFile() override { return L"setqualiity.xml"; }

    void InitWindow() override;
    void Notify(dui::TNotifyUI& msg) override;
    dui::LRESULT HandleMessage(unsigned uMsg, dui::WPARAM wParam, dui::LPARAM lParam) override;
    void OnFinalMessage(dui::HWND hWnd) override;

private:
    void SetOptionColor(int level, dui::DWORD color);

    IPlayerWindow* owner_;
    std::array<dui::CControlUI*, kLevels> options_{};
    int level_ = 0;
    int64_t hiddenByDeactivationMs_ = -1;  // when losing activation hid it; -1: not since
};
