/*
 * Keeps a packed copy of an image whose source rows may be padded or run bottom-up. The
 * constructor copies row by row and stays empty on bad input, and a move hands the pixels over and
 * leaves the source empty.
 */
#include "platform/ocula/cmat.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace ocula {

// stride is the byte distance between source rows and may be negative. If its size is below one
// packed row of width*kChannels bytes, the matrix stays empty.
CMat::CMat(const unsigned char* data, int stride, int width, int height) {
    if (data == nullptr || width <= 0 || height <= 0) return;
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(width) * kChannels;
    const std::ptrdiff_t step = stride;
    if ((step >= 0 ? step : -step) < row) return;
    pixels_.resize(static_cast<std::size_t>(row) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::memcpy(pixels_.data() + static_cast<std::ptrdiff_t>(y) * row, data + y * step,
                    static_cast<std::size_t>(row));
    }
    width_ = width;
    height_ = height;
}

CMat::CMat(CMat&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      pixels_(std::move(other.pixels_)) {
    // A moved-from vector is only left valid, so clear makes the source's pixels match its zero
    // size.
    other.pixels_.clear();
}

CMat& CMat::operator=(CMat&& other) noexcept {
    if (this != &other) {
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        pixels_ = std::move(other.pixels_);
        other.pixels_.clear();
    }
    return *this;
}

}  // namespace ocula
