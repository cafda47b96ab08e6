#pragma once
// The picture matrix the viewer hands to the image functions. The video surface builds one from
// the bits of every painted frame and frees its own bitmap at once, and the script thread works on
// copies while the surface keeps replacing the latest one, so a CMat always owns its pixels and a
// copy never shares them (unlike a cv::Mat header, which would share the buffer).

#include <cstdint>
#include <vector>

namespace ocula {

// A rectangle in picture pixels, origin at the top-left.
struct HRECT {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
};

class CMat {
public:
    static constexpr int kChannels = 3;  // B, G, R

    CMat() = default;
    // Copies height rows of width pixels, 3 bytes each in the order B, G, R, the top row at data
    // and each next row stride bytes further (a negative stride walks a bottom-up bitmap). A null
    // source, a size that is not positive or a stride shorter than a row gives an empty matrix.
    CMat(const unsigned char* data, int stride, int width, int height);
    CMat(const CMat&) = default;
    CMat& operator=(const CMat&) = default;
    CMat(CMat&& other) noexcept;
    CMat& operator=(CMat&& other) noexcept;
    ~CMat() = default;

    bool Empty() const { return pixels_.empty(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Rows are packed: Stride() == Width() * 3.
    int Stride() const { return width_ * kChannels; }
    const unsigned char* Data() const { return pixels_.data(); }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<unsigned char> pixels_;
};

}  // namespace ocula
