/*
 * Lays out the container's children as a grid of tiles and keeps the vertical scroll range in
 * step. SetItemSize and SetColumns store their value and ask for a new layout. SetPos then works
 * out the column count and cell width, places the visible non-floating children row by row from
 * the scroll position, and reports the total height to ProcessScrollBar. ScrollChildren shifts the
 * placed children afterwards without laying them out again.
 */
#include "platform/dui/tilelayout.h"

#include <algorithm>

#include "platform/dui/uiparse.h"

namespace dui {

using namespace std::string_view_literals;

std::wstring CTileLayoutUI::GetClass() const {
    return L"TileLayoutUI";
}

void* CTileLayoutUI::GetInterface(std::wstring_view name) {
    if (name == L"TileLayout"sv) return this;
    return CContainerUI::GetInterface(name);
}

void CTileLayoutUI::SetItemSize(SIZE sz) {
    // An unchanged size does not trigger a relayout.
    if (m_szItem == sz) return;
    m_szItem = sz;
    NeedUpdate();
}

void CTileLayoutUI::SetColumns(int nCols) {
    // Zero or negative counts are ignored, so m_nColumns stays at least 1.
    if (nCols <= 0) return;
    m_nColumns = nCols;
    NeedUpdate();
}

void CTileLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    if (MovedOnly(rc, bNeedInvalidate)) return;
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT inner = InnerRect();
    int width = RectWidth(inner);
    // For example, an inner width of 500 and an item width of 120 give 500/120 = 4 columns and a
    // cell width of 125. An inner width below the item width still gives 1 column.
    if (m_szItem.cx > 0) m_nColumns = std::max(1, width / m_szItem.cx);
    if (m_nColumns <= 0) m_nColumns = 1;
    int cellWidth = width / m_nColumns;

    // Hidden children take no cell. Floating ones are placed by their own position and take no
    // cell either.
    std::vector<int> tiles;
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* item = GetItemAt(i);
        if (!item->IsVisibleSelf()) continue;
        if (item->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        tiles.push_back(i);
    }

    // Rows start above the inner top by the scroll offset, so scrolled-off rows get negative
    // positions.
    int y = inner.top - m_nScrollPos;
    int needed = 0;
    // Each row takes up to m_nColumns tiles; the last row may be shorter.
    for (size_t rowStart = 0; rowStart < tiles.size(); rowStart += static_cast<size_t>(m_nColumns)) {
        size_t rowEnd = std::min(tiles.size(), rowStart + static_cast<size_t>(m_nColumns));
        int rowHeight = m_szItem.cy;
        // With no item height, the row is as tall as its tallest item's estimate at cell width,
        // plus that item's vertical padding.
        if (rowHeight <= 0) {
            for (size_t k = rowStart; k < rowEnd; ++k) {
                CControlUI* item = GetItemAt(tiles[k]);
                RECT pad = item->GetPadding();
                SIZE sz = item->EstimateSize({cellWidth, 0});
                rowHeight = std::max(rowHeight, sz.cy + pad.top + pad.bottom);
            }
        }
        for (size_t k = rowStart; k < rowEnd; ++k) {
            CControlUI* item = GetItemAt(tiles[k]);
            RECT pad = item->GetPadding();
            int col = static_cast<int>(k - rowStart);
            int left = inner.left + col * cellWidth + pad.left;
            int top = y + pad.top;
            // A fixed width on the child overrides both the item width and the cell width.
            int w = m_szItem.cx > 0 ? m_szItem.cx - pad.left - pad.right : cellWidth - pad.left - pad.right;
            if (item->GetFixedWidth() > 0) w = item->GetFixedWidth();
            int h = item->GetFixedHeight() > 0 ? item->GetFixedHeight() : rowHeight - pad.top - pad.bottom;
            // Negative sizes from large padding become 0 first, then the child's min and max
            // bounds apply.
            w = std::clamp(std::max(w, 0), item->GetMinWidth(), item->GetMaxWidth());
            h = std::clamp(std::max(h, 0), item->GetMinHeight(), item->GetMaxHeight());
            item->SetPos({left, top, left + w, top + h}, false);
        }
        // Padding goes only between rows. For example, two rows of 80 with padding 10 need 170.
        if (needed > 0) needed += m_iChildPadding;
        needed += rowHeight;
        y += rowHeight + m_iChildPadding;
    }
    ProcessScrollBar(inner, needed);
}

void CTileLayoutUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"itemsize"sv) {
        SetItemSize(ParseSize(value));
    } else if (name == L"columns"sv) {
        // Columns only matter while the item width is not positive; otherwise SetPos derives them
        // again.
        SetColumns(ParseInt(value));
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

void CTileLayoutUI::ScrollChildren(int delta) {
    // Scrolling by delta moves the children up by delta, the opposite of the scroll direction.
    MoveFlowingChildren({0, -delta});
}

}  // namespace dui
