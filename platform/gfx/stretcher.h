#pragma once
// Stretcher: draws an opaque 32-bit picture, turned by a quarter or not, into a rectangle of a
// target with bilinear filtering, on the calling thread: each target row blends two turned rows,
// then samples that blend along the row, both a few pixels at a time. It is the video path's
// scaler: a window paints every decoded frame through it, straight into the window's picture, so
// it allocates nothing once the sizes settle (the sampling tables are kept for the last source
// size, turn and rectangle size) and it never hands work to other threads (Qt's smooth scaling
// spreads over the cores and copies on the way).
//
// Pixel centres map onto pixel centres, the edges repeat, and every pixel drawn is opaque whatever
// the source's alpha. Weights are in 1/64 steps, so that the processor's byte multiply-add blends
// four or eight pixels at once. One Stretcher belongs to one thread at a time.

#include <cstdint>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/geometry.h"

namespace platform {

class Stretcher {
public:
    // Fills the whole of `target` (32 bits a pixel) with `source` (32 bits a pixel) turned
    // clockwise by `turn` and stretched to the target's size. False, and the target untouched,
    // when either is null or not 32-bit.
    bool Draw(const Bitmap& source, QuarterTurn turn, Bitmap& target);
    // The same picture stretched to `dest` (which may reach outside the target), of which only the
    // pixels inside `part` are written: a repaint of part of a window redraws only that part.
    bool Draw(const Bitmap& source, QuarterTurn turn, Bitmap& target, const RECT& dest, const RECT& part);

    // A picture of the given size, kept for the next call of the same size: where a canvas cannot
    // be written directly, the stretched frame goes through it.
    Bitmap& Scratch(int width, int height);

private:
    void Prepare(int sourceWidth, int sourceHeight, int sourceStride, QuarterTurn turn, int width,
                 int height);
    // The rows of `todo` for a quarter turn, a band of rows at a time.
    void DrawTurned(const std::uint32_t* src, std::uint8_t* out, size_t outStride, const RECT& todo,
                    const RECT& dest, int from, int to);

    // Rows blended together when the picture is turned a quarter.
    static constexpr int kBandRows = 16;

    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    int sourceStride_ = 0;
    QuarterTurn turn_ = QuarterTurn::None;
    int width_ = 0;              // of the rectangle drawn into
    int height_ = 0;             //
    std::ptrdiff_t base_ = 0;    // the source pixel that the turned picture's top-left corner is
    std::ptrdiff_t across_ = 1;  // from one pixel of a turned row to the next, in the source
    int turnedWidth_ = 0;
    // Along the rectangle's rows: the turned row's pixel to the left of each sample (the one to its
    // right is the next), and the two weights as eight bytes, (64 - w) and w four times.
    std::vector<int> columns_;
    std::vector<std::int8_t> columnWeights_;
    // Down the rectangle's columns: the source offsets of the two turned rows blended, and the
    // lower one's weight, 0..64.
    std::vector<std::ptrdiff_t> rowTop_;
    std::vector<std::ptrdiff_t> rowBottom_;
    std::vector<std::uint32_t> rowWeights_;
    // Turned a quarter (and more than one turned row high): where in a source row each rectangle
    // row's pair of pixels starts, and their weights as eight bytes, as the columns have them.
    std::vector<int> rowPairs_;
    std::vector<std::int8_t> rowPairWeights_;
    std::vector<std::uint32_t> row_;   // one turned row, blended between its two source rows
    std::vector<std::uint32_t> band_;  // kBandRows such rows, when the picture is turned a quarter
    Bitmap scratch_;
};

}  // namespace platform
