#pragma once
// Internal: OpenCV views over a CMat and the rectangle arithmetic the image functions share.

#include <algorithm>

#include <opencv2/core.hpp>

#include "platform/ocula/cmat.h"

namespace ocula::detail {

// A read-only 8-bit, 3-channel view of the matrix's own pixels; no copy is made.
inline cv::Mat View(const CMat& mat) {
    if (mat.Empty()) return {};
    return cv::Mat(mat.Height(), mat.Width(), CV_8UC3, const_cast<unsigned char*>(mat.Data()),
                   static_cast<size_t>(mat.Stride()));
}

// The part of rect that lies inside a width x height picture; empty when none does. Computed in
// 64 bits so that a rectangle near the integer limits cannot wrap around into the picture.
inline cv::Rect Clip(const HRECT& rect, int width, int height) {
    const long long x0 = std::max<long long>(rect.x, 0);
    const long long y0 = std::max<long long>(rect.y, 0);
    const long long x1 = std::min<long long>(static_cast<long long>(rect.x) + rect.w, width);
    const long long y1 = std::min<long long>(static_cast<long long>(rect.y) + rect.h, height);
    if (rect.w <= 0 || rect.h <= 0 || x1 <= x0 || y1 <= y0) return {};
    return cv::Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                    static_cast<int>(y1 - y0));
}

}  // namespace ocula::detail
