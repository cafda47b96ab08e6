#pragma once
// The longest start of a text that fits a width, found with few measures however long the text.

#include <algorithm>
#include <cstddef>

namespace platform {

// The longest length up to `size` for which fits(length) holds, fits(0) taken as given. A start of
// a text is never narrower than a shorter one, so the length grows in doubling steps (the first of
// `firstStep`) while it fits, and the last step is then halved down to the answer: the measures
// cover about what fits. Measuring the whole text once per character given up held the window for
// seconds on a text of some thousand characters, and for minutes on longer ones.
template <class Fits>
size_t LongestFit(size_t size, size_t firstStep, Fits fits) {
    size_t kept = 0;
    size_t step = std::max<size_t>(firstStep, 1);
    while (kept + step <= size && fits(kept + step)) {
        kept += step;
        step *= 2;
    }
    size_t over = std::min(kept + step, size + 1);  // the first length known not to fit
    while (over - kept > 1) {
        const size_t mid = kept + (over - kept) / 2;
        if (fits(mid)) {
            kept = mid;
        } else {
            over = mid;
        }
    }
    return kept;
}

}  // namespace platform
