#pragma once
// The one placement rule behind the vertical and horizontal layouts.

#include <vector>

#include "platform/dui/control.h"

namespace dui {

// Places items along one axis inside inner (already less the inset), starting `scroll` pixels
// before its start. Returns the length the items needed (padding and child padding included).
int LayoutLine(const std::vector<CControlUI*>& items, const RECT& inner, int childPadding, bool vertical,
               int scroll, void (*placeFloat)(void*, int), void* self);

}  // namespace dui
