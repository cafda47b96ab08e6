#pragma once
// Stretcher: draws an opaque 32-bit picture, turned by a quarter or not, into a target of any size
// with bilinear filtering, on the calling thread: each target row blends two turned rows (four
// pixels at a time), then samples that blend along the row. It is the video path's scaler: a
// window paints every decoded frame through it, so it allocates nothing once the sizes settle
// (the sampling tables are kept for the last source size, turn and target size) and it never
// hands work to other threads (Qt's smooth scaling spreads over the cores and copies on the way).
//
// Pixel centres map onto pixel centres, the edges repeat, and every pixel drawn is opaque whatever
// the source's alpha. One Stretcher belongs to one thread at a time.

#include <cstdint>
#include <vector>

#include "platform/gfx/bitmap.h"

namespace platform {

class Stretcher {
public:
    // Fills the whole of `target` (32 bits a pixel) with `source` (32 bits a pixel) turned
    // clockwise by `turn` and stretched to the target's size. False, and the target untouched,
    // when either is null or not 32-bit.
    bool Draw(const Bitmap& source, QuarterTurn turn, Bitmap& target);

private:
    // For each position along one side of the target: the lower tap and the next one (as `step`
    // times their index in the turned picture) and the next one's weight, 0..256.
    struct Taps {
        std::vector<std::ptrdiff_t> lower;
        std::vector<std::ptrdiff_t> upper;
        std::vector<std::uint32_t> weight;
    };
    static void BuildTaps(Taps& taps, int from, int to, std::ptrdiff_t step);

    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    int sourceStride_ = 0;
    QuarterTurn turn_ = QuarterTurn::None;
    int targetWidth_ = 0;
    int targetHeight_ = 0;
    std::ptrdiff_t base_ = 0;    // the source pixel that the turned picture's top-left corner is
    std::ptrdiff_t across_ = 1;  // from one pixel of a turned row to the next, in the source
    int turnedWidth_ = 0;
    Taps columns_;                    // along the target's rows: indices into a turned row
    Taps rows_;                       // down the target's columns: offsets in the source
    std::vector<std::uint32_t> row_;  // one turned row, blended between its two source rows
};

}  // namespace platform
