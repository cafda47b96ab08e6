/*
 * Runs the picture-quality popup, with one option control per level found by name when the window
 * starts, so that one option is coloured as the current level. A click on an option moves the
 * highlight, passes the level to the owner's ApplyQuality and hides the popup. Losing activation
 * hides the popup and, if it was visible, records when. TakeClosingPress uses that time to claim
 * the press that took activation away. The object deletes itself on its final message.
 */
#include "player/setqualityui.h"

#include "platform/base/clock.h"
#include "platform/dui/label.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "player/playerwindow.h"

namespace {

constexpr const wchar_t* kOptions[CSetqualityUI::kLevels] = {L"hd_option", L"normal_option", L"fast_option",
                                                             L"ultrafast_option"};
constexpr const wchar_t* kTexts[CSetqualityUI::kLevels] = {L"高清", L"普清", L"高速", L"极速"};

// A press this soon after the popup lost activation is the press that took it away.
constexpr int64_t kClosingPressMs = 500;

bool IsLevel(int level) {
    return level >= 0 && level < CSetqualityUI::kLevels;
}

}  // namespace

const wchar_t* CSetqualityUI::OptionName(int level) {
    return IsLevel(level) ? kOptions[level] : L"";
}

const wchar_t* CSetqualityUI::LevelText(int level) {
    return IsLevel(level) ? kTexts[level] : L"";
}

void CSetqualityUI::InitWindow() {
    // Options missing from the skin stay null; SetOptionColor skips them.
    for (int level = 0; level < kLevels; ++level) options_[level] = m_pm.FindControl(kOptions[level]);
    level_ = 0;
    // Only level 0 is coloured here; the other options keep the skin's colour until MoveHighlight
    // first paints them kOtherColor.
    SetOptionColor(0, kCurrentColor);
}

void CSetqualityUI::SetOptionColor(int level, dui::DWORD color) {
    if (!IsLevel(level) || options_[level] == nullptr) return;
    if (auto* label = static_cast<dui::CLabelUI*>(options_[level]->GetInterface(L"Label")))
        label->SetTextColor(color);
}

void CSetqualityUI::MoveHighlight(int level) {
    if (!IsLevel(level)) return;
    SetOptionColor(level_, kOtherColor);
    level_ = level;
    SetOptionColor(level_, kCurrentColor);
}

void CSetqualityUI::Notify(dui::TNotifyUI& msg) {
    if (msg.sType != L"click" || msg.pSender == nullptr) return;
    for (int level = 0; level < kLevels; ++level) {
        if (msg.pSender->GetName() != kOptions[level]) continue;
        MoveHighlight(level);
        if (owner_) owner_->ApplyQuality(level, true);
        ShowWindow(false, false);
        return;
    }
}

dui::LRESULT CSetqualityUI::HandleMessage(unsigned uMsg, dui::WPARAM wParam, dui::LPARAM lParam) {
    // The low word of wParam carries the activation state.
    if (uMsg == win::WM_ACTIVATE && (wParam & 0xFFFF) == win::WA_INACTIVE) {
        // Stamped only when visible, so deactivating an already hidden popup cannot make a later
        // unrelated press look like the closing one.
        if (win::IsWindowVisible(m_hWnd)) hiddenByDeactivationMs_ = platform::SteadyMs();
        ShowWindow(false, false);
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

bool CSetqualityUI::TakeClosingPress() {
    if (win::IsWindowVisible(m_hWnd)) {
        hiddenByDeactivationMs_ = -1;
        ShowWindow(false, false);
        return true;
    }
    // The display may deliver the loss of activation before the press that caused it.
    const int64_t hiddenAt = hiddenByDeactivationMs_;
    // Cleared either way, so one deactivation claims at most one press.
    hiddenByDeactivationMs_ = -1;
    const int64_t now = platform::SteadyMs();
    // Example: hidden at 1000 ms, a press at 1300 ms is claimed, one at 1600 ms is not; `now >=
    // hiddenAt` refuses a clock that reads earlier than the stamp.
    return hiddenAt >= 0 && now >= hiddenAt && now - hiddenAt <= kClosingPressMs;
}

void CSetqualityUI::OnFinalMessage(dui::HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    // The window owns itself: after this the object is gone, and every holder of its pointer must
    // drop it.
    delete this;
}
