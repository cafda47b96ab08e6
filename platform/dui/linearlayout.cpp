/*
 * Places a line of controls along one axis for the vertical and horizontal layouts. Axis turns
 * each width or height into a main (along) and a cross (across) value, so one routine serves both
 * directions. LayoutLine sizes the items in a first pass, then places them in order, starting at
 * the inner edge moved back by the scroll, and returns the length the placed items need.
 */
#include "platform/dui/linearlayout.h"

#include <algorithm>

namespace dui {

namespace {

// Axis-neutral views of the control's numbers: "main" runs along the layout, "cross" across it.
struct Axis {
    bool vertical;
    int Main(SIZE s) const { return vertical ? s.cy : s.cx; }
    int Cross(SIZE s) const { return vertical ? s.cx : s.cy; }
    int MainBefore(const RECT& r) const { return vertical ? r.top : r.left; }
    int MainAfter(const RECT& r) const { return vertical ? r.bottom : r.right; }
    int CrossBefore(const RECT& r) const { return vertical ? r.left : r.top; }
    int CrossAfter(const RECT& r) const { return vertical ? r.right : r.bottom; }
    int MinMain(CControlUI* c) const { return vertical ? c->GetMinHeight() : c->GetMinWidth(); }
    int MaxMain(CControlUI* c) const { return vertical ? c->GetMaxHeight() : c->GetMaxWidth(); }
    int MinCross(CControlUI* c) const { return vertical ? c->GetMinWidth() : c->GetMinHeight(); }
    int MaxCross(CControlUI* c) const { return vertical ? c->GetMaxWidth() : c->GetMaxHeight(); }
    int FixedCross(CControlUI* c) const { return vertical ? c->GetFixedWidth() : c->GetFixedHeight(); }
    RECT Make(int mainStart, int mainEnd, int crossStart, int crossEnd) const {
        return vertical ? RECT{crossStart, mainStart, crossEnd, mainEnd}
                        : RECT{mainStart, crossStart, mainEnd, crossEnd};
    }
};

// When lo exceeds hi, lo wins.
int Clamp(int v, int lo, int hi) {
    return std::max(lo, std::min(v, hi));
}

}  // namespace

int LayoutLine(const std::vector<CControlUI*>& items, const RECT& inner, int childPadding, bool vertical,
               int scroll, void (*placeFloat)(void*, int), void* self) {
    Axis ax{vertical};
    SIZE available = {RectWidth(inner), RectHeight(inner)};
    int availMain = ax.Main(available);
    int availCross = ax.Cross(available);

    // First pass: the length of every placed item along the axis. Fixed items keep theirs (within
    // min and max); stretching items share what is left equally, the last one taking the rounding
    // rest. A stretching item held by its min or max takes that and leaves the rest to the others.
    std::vector<int> mains(items.size(), 0);
    std::vector<size_t> stretch;
    int used = 0;
    int placed = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        CControlUI* item = items[i];
        // Hidden and floating items take no room and are left out of the count.
        if (!item->IsVisibleSelf() || item->IsFloat()) continue;
        RECT pad = item->GetPadding();
        used += ax.MainBefore(pad) + ax.MainAfter(pad);
        ++placed;
        // A length of 0 along the axis marks a stretching item.
        int main = ax.Main(item->EstimateSize(available));
        if (main == 0) {
            stretch.push_back(i);
            continue;
        }
        mains[i] = Clamp(main, ax.MinMain(item), ax.MaxMain(item));
        used += mains[i];
    }
    // Gaps fall only between placed items: three items with padding 5 add 10.
    if (placed > 1) used += (placed - 1) * childPadding;
    // Rest may be negative when fixed items overflow; the shares below then become 0.
    int rest = availMain - used;
    bool clamped = true;
    // Each round fixes at most one stretching item whose equal share breaks its bounds, then
    // shares again. Example: with rest 300 for two items, one of them with max 100, the share 150
    // exceeds that max, so it takes 100 and the other gets 200.
    while (clamped && !stretch.empty()) {
        clamped = false;
        int share = std::max(0, rest / static_cast<int>(stretch.size()));
        for (size_t k = 0; k < stretch.size(); ++k) {
            CControlUI* item = items[stretch[k]];
            int bound = share < ax.MinMain(item) ? ax.MinMain(item)
                                                 : (share > ax.MaxMain(item) ? ax.MaxMain(item) : -1);
            if (bound < 0) continue;
            mains[stretch[k]] = bound;
            rest -= bound;
            stretch.erase(stretch.begin() + static_cast<long>(k));
            clamped = true;
            break;
        }
    }
    if (!stretch.empty()) {
        int share = std::max(0, rest / static_cast<int>(stretch.size()));
        for (size_t k = 0; k < stretch.size(); ++k) mains[stretch[k]] = share;
        // The last item takes the rounding rest: 101 for two items gives 50 and 51.
        mains[stretch.back()] = std::max(0, rest - share * static_cast<int>(stretch.size() - 1));
    }

    int pos = ax.MainBefore(inner) - scroll;
    int needed = 0;
    int seen = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        CControlUI* item = items[i];
        if (!item->IsVisibleSelf()) continue;
        // Floating items are placed by the caller's callback with their index.
        if (item->IsFloat()) {
            placeFloat(self, static_cast<int>(i));
            continue;
        }
        RECT pad = item->GetPadding();
        int main = mains[i];
        int cross = ax.FixedCross(item);
        // A cross size of 0 fills the line minus the item's padding; a negative result counts as
        // 0.
        if (cross == 0) cross = availCross - ax.CrossBefore(pad) - ax.CrossAfter(pad);
        cross = Clamp(std::max(cross, 0), ax.MinCross(item), ax.MaxCross(item));

        int mainStart = pos + ax.MainBefore(pad);
        int crossStart = ax.CrossBefore(inner) + ax.CrossBefore(pad);
        item->SetPos(ax.Make(mainStart, mainStart + main, crossStart, crossStart + cross), false);

        int step = ax.MainBefore(pad) + main + ax.MainAfter(pad);
        pos += step + childPadding;
        // needed counts each step plus the gaps between them: items of 40 and 60 with no padding
        // and childPadding 4 need 104.
        needed += step;
        if (seen++ > 0) needed += childPadding;
    }
    return needed;
}

}  // namespace dui
