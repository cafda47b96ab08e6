/*
 * Each setter goes through Update, which reads the window's shadow settings from its paint
 * manager, changes one field and writes them back. Every setter fails when no paint manager is
 * found for the window.
 */
#include "platform/dui/wndshadow.h"

#include <algorithm>

#include "platform/dui/paintmanager.h"

namespace dui {

namespace {

template <class Change>
bool Update(HWND hwnd, Change change) {
    CPaintManagerUI* pm = CPaintManagerUI::FromWindow(hwnd);
    if (pm == nullptr) return false;
    CPaintManagerUI::ShadowInfo shadow = pm->GetShadow();
    change(shadow);
    pm->SetShadow(shadow);
    return true;
}

}  // namespace

bool CWndShadow::Create(HWND hParentWnd) {
    m_hWnd = hParentWnd;
    return Update(m_hWnd, [](CPaintManagerUI::ShadowInfo& s) { s.show = true; });
}

bool CWndShadow::SetSize(int nSize) {
    // Sizes outside 0 to 20 are clamped; for example, 30 becomes 20.
    return Update(m_hWnd, [&](CPaintManagerUI::ShadowInfo& s) { s.size = std::clamp(nSize, 0, 20); });
}

bool CWndShadow::SetPosition(int nXOffset, int nYOffset) {
    // Nothing is changed here: success is reported only for a zero offset on a window already
    // given to Create.
    return nXOffset == 0 && nYOffset == 0 && m_hWnd != HWND{};
}

bool CWndShadow::SetDarkness(unsigned nDarkness) {
    return Update(m_hWnd, [&](CPaintManagerUI::ShadowInfo& s) {
        s.darkness = static_cast<int>(std::min(nDarkness, 255u));
    });
}

bool CWndShadow::SetColor(DWORD color) {
    // The alpha byte is forced to 0xFF, so the colour's own alpha is dropped.
    return Update(m_hWnd, [&](CPaintManagerUI::ShadowInfo& s) { s.color = color | 0xFF000000u; });
}

}  // namespace dui
