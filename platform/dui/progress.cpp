/*
 * A progress bar control built on the label control: it keeps a value clamped between a minimum
 * and a maximum and paints the filled share of its rectangle. Every setter changes state through
 * the clamping rules and then invalidates. The skin's attributes are routed to those same setters.
 * Painting asks GetFilledRect for the filled part and draws the fore colour and then the fore
 * image inside it.
 */
#include "platform/dui/progress.h"

#include <algorithm>

#include "platform/dui/paintmanager.h"
#include "platform/dui/renderengine.h"
#include "platform/dui/uiparse.h"

namespace dui {

using namespace std::string_view_literals;

// The label text is drawn on one line, centred both ways over the bar.
CProgressUI::CProgressUI() {
    m_uTextStyle = DT_SINGLELINE | DT_CENTER | DT_VCENTER;
}

std::wstring CProgressUI::GetClass() const {
    return L"ProgressUI";
}

void* CProgressUI::GetInterface(std::wstring_view name) {
    if (name == L"Progress"sv) return this;
    return CLabelUI::GetInterface(name);
}

void CProgressUI::SetHorizontal(bool bHorizontal) {
    m_bHorizontal = bHorizontal;
    Invalidate();
}

// Raising the minimum above the maximum drags the maximum up with it, and SetValue then re-clamps
// the value: min 150 with max 100 and value 40 gives max 150 and value 150.
void CProgressUI::SetMinValue(int nMin) {
    m_nMin = nMin;
    if (m_nMax < m_nMin) m_nMax = m_nMin;
    SetValue(m_nValue);
    Invalidate();
}

// A maximum below the minimum is raised to the minimum, so m_nMax >= m_nMin always holds after
// either setter.
void CProgressUI::SetMaxValue(int nMax) {
    m_nMax = std::max(nMax, m_nMin);
    SetValue(m_nValue);
    Invalidate();
}

void CProgressUI::SetValue(int nValue) {
    nValue = std::clamp(nValue, m_nMin, m_nMax);
    // When the clamped value is unchanged this returns without invalidating, which is why the min
    // and max setters invalidate themselves.
    if (nValue == m_nValue) return;
    m_nValue = nValue;
    Invalidate();
}

void CProgressUI::SetForeImage(std::wstring_view image) {
    if (m_sForeImage == image) return;
    m_sForeImage = image;
    Invalidate();
}

RECT CProgressUI::GetFilledRect() const {
    RECT rc = m_rcItem;
    int range = m_nMax - m_nMin;
    // A zero range gives an empty rectangle at the top-left corner, so nothing is painted and
    // there is no division by zero.
    if (range <= 0) return {rc.left, rc.top, rc.left, rc.top};
    // A long long keeps the product of the size and the done part from overflowing int. Horizontal
    // bars fill from the left, vertical ones from the bottom: width 200, range 0..100, value 25
    // gives right = left + 50.
    long long done = m_nValue - m_nMin;
    if (m_bHorizontal)
        rc.right = rc.left + static_cast<int>(RectWidth(m_rcItem) * done / range);
    else
        rc.top = rc.bottom - static_cast<int>(RectHeight(m_rcItem) * done / range);
    return rc;
}

void CProgressUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"foreimage"sv)
        SetForeImage(value);
    else if (name == L"forecolor"sv)
        m_dwForeColor = ParseColor(value);
    else if (name == L"hor"sv)
        SetHorizontal(ParseBool(value));
    else if (name == L"min"sv)
        SetMinValue(ParseInt(value));
    else if (name == L"max"sv)
        SetMaxValue(ParseInt(value));
    else if (name == L"value"sv)
        SetValue(ParseInt(value));
    else
        CLabelUI::SetAttribute(name, value);
}

void CProgressUI::PaintStatusImage(CCanvas& canvas) {
    RECT filled = GetFilledRect();
    if (IsRectEmpty(filled)) return;
    // Colour 0 is skipped here, and DrawColor also skips any colour whose alpha byte is zero.
    if (m_dwForeColor != 0) CRenderEngine::DrawColor(canvas, filled, m_dwForeColor);
    if (!m_sForeImage.empty()) {
        CRenderClip clip(canvas, filled);
        // The image is laid out over the whole item and cut to the filled part by the clip, so it
        // is revealed rather than squeezed as the value grows; the clip ends with this block.
        DrawImage(canvas, m_sForeImage, m_rcItem);
    }
}

}  // namespace dui
