// Built optimised in every build type (see CMakeLists.txt): it runs for every painted video frame,
// and a debug build would otherwise spend the UI thread here.

#include "platform/gfx/stretcher.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// a * (256 - w) + b * w, for the two 8-bit fields of each half of a pixel at once.
inline std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t rb = (((a & 0x00FF00FFu) * (256 - w) + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    const std::uint32_t ag =
        ((((a >> 8) & 0x00FF00FFu) * (256 - w) + ((b >> 8) & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    return rb | (ag << 8);
}

// Where each of `to` samples falls between the `from` pixels of a line: the pixel to its left (at
// most the last but one, so that the next one exists) and the weight of the next one, 0..256.
// Pixel centres map onto pixel centres; beyond the outer centres the edge pixels repeat.
void Taps(int from, int to, std::vector<int>& lower, std::vector<std::uint32_t>& weight) {
    lower.resize(size_t(to));
    weight.resize(size_t(to));
    const double scale = double(from) / double(to);
    for (int i = 0; i < to; ++i) {
        double at = (i + 0.5) * scale - 0.5;
        if (at < 0) at = 0;
        if (at > from - 1) at = from - 1;
        const int left = from > 1 ? std::min(int(at), from - 2) : 0;
        lower[size_t(i)] = left;
        weight[size_t(i)] = from > 1 ? std::uint32_t((at - left) * 256 + 0.5) : 0;
    }
}

// out[i] = Mix(top[i], bottom[i], w) for n pixels of two rows lying in order in memory.
void MixRows(const std::uint32_t* top, const std::uint32_t* bottom, std::uint32_t w, std::uint32_t* out,
             int n) {
    int i = 0;
#if defined(__SSE2__)
    // Four pixels at a time, each byte widened to 16 bits: a * (256 - w) + b * w is at most
    // 255 * 256, which 16 unsigned bits hold, and the shift is logical. The same sums as Mix.
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - w));
    const __m128i wb = _mm_set1_epi16(static_cast<short>(w));
    for (; i + 4 <= n; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wa),
                                                        _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wb)),
                                          8);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wa),
                                                        _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wb)),
                                          8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) out[i] = Mix(top[i], bottom[i], w);
}

// out[x] = the row sampled at columns[x] and the pixel after it, opaque, for x in [0, n).
void SampleRow(const std::uint32_t* row, const int* columns, const std::uint16_t* weights, std::uint32_t* out,
               int n) {
    int x = 0;
#if defined(__SSE2__)
    // Two samples at a time: each is one 8-byte load of its two neighbours, widened to 16 bits
    // and multiplied by (256 - w) and w lane by lane; the halves then add up as in Mix.
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    for (; x + 2 <= n; x += 2) {
        const __m128i p0 =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + columns[x])), zero);
        const __m128i p1 =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + columns[x + 1])), zero);
        const __m128i m0 =
            _mm_mullo_epi16(p0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * x)));
        const __m128i m1 =
            _mm_mullo_epi16(p1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * (x + 1))));
        const __m128i sum =
            _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(m0, m1), _mm_unpackhi_epi64(m0, m1)), 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x),
                         _mm_or_si128(_mm_packus_epi16(sum, sum), opaque));
    }
#endif
    for (; x < n; ++x) out[x] = Mix(row[columns[x]], row[columns[x] + 1], weights[8 * x + 4]) | 0xFF000000u;
}

}  // namespace

void Stretcher::Prepare(int sw, int sh, int stride, QuarterTurn turn, int width, int height) {
    if (sw == sourceWidth_ && sh == sourceHeight_ && stride == sourceStride_ && turn == turn_ &&
        width == width_ && height == height_)
        return;
    const std::ptrdiff_t s = stride / 4;
    // The turned picture's pixel (a, b) lies at base + a * across + b * down in the source.
    std::ptrdiff_t across = 1, down = s;
    int turnedWidth = sw, turnedHeight = sh;
    switch (turn) {
        case QuarterTurn::None:
            base_ = 0;
            break;
        case QuarterTurn::Cw90:  // its top-left corner is the source's bottom-left
            base_ = std::ptrdiff_t(sh - 1) * s;
            across = -s;
            down = 1;
            turnedWidth = sh;
            turnedHeight = sw;
            break;
        case QuarterTurn::Cw180:
            base_ = std::ptrdiff_t(sh - 1) * s + (sw - 1);
            across = -1;
            down = -s;
            break;
        case QuarterTurn::Cw270:  // its top-left corner is the source's top-right
            base_ = sw - 1;
            across = s;
            down = -1;
            turnedWidth = sh;
            turnedHeight = sw;
            break;
    }
    std::vector<std::uint32_t> weights;
    Taps(turnedWidth, width, columns_, weights);
    columnWeights_.resize(size_t(width) * 8);
    for (size_t x = 0; x < size_t(width); ++x)
        for (size_t lane = 0; lane < 8; ++lane)
            columnWeights_[8 * x + lane] = std::uint16_t(lane < 4 ? 256 - weights[x] : weights[x]);
    std::vector<int> rows;
    Taps(turnedHeight, height, rows, rowWeights_);
    rowTop_.resize(size_t(height));
    rowBottom_.resize(size_t(height));
    for (size_t y = 0; y < size_t(height); ++y) {
        rowTop_[y] = rows[y] * down;
        rowBottom_[y] = (turnedHeight > 1 ? rows[y] + 1 : rows[y]) * down;
    }
    // One spare pixel: a turned row one pixel wide is sampled as that pixel and its repeat.
    row_.assign(size_t(turnedWidth) + 1, 0);
    if (across != 1 && across != -1) {
        band_.assign(size_t(kBandRows) * (size_t(turnedWidth) + 1), 0);
    } else {
        std::vector<std::uint32_t>().swap(band_);
    }
    across_ = across;
    turnedWidth_ = turnedWidth;
    sourceWidth_ = sw;
    sourceHeight_ = sh;
    sourceStride_ = stride;
    turn_ = turn;
    width_ = width;
    height_ = height;
}

bool Stretcher::Draw(const Bitmap& source, QuarterTurn turn, Bitmap& target) {
    const RECT all{0, 0, target.Width(), target.Height()};
    return Draw(source, turn, target, all, all);
}

bool Stretcher::Draw(const Bitmap& source, QuarterTurn turn, Bitmap& target, const RECT& dest,
                     const RECT& part) {
    if (source.IsNull() || target.IsNull() || source.Image().depth() != 32 || target.Image().depth() != 32 ||
        source.Stride() % 4 != 0 || IsRectEmpty(dest))
        return false;
    RECT todo{std::max({part.left, dest.left, 0}), std::max({part.top, dest.top, 0}),
              std::min({part.right, dest.right, target.Width()}),
              std::min({part.bottom, dest.bottom, target.Height()})};
    if (IsRectEmpty(todo)) return true;
    Prepare(source.Width(), source.Height(), source.Stride(), turn, RectWidth(dest), RectHeight(dest));

    const auto* src = reinterpret_cast<const std::uint32_t*>(source.Bits()) + base_;
    // Writing through the target's own pixels: a shared target gets its own copy first.
    std::uint8_t* out = target.Bits();
    const size_t outStride = size_t(target.Stride());
    const int first = todo.left - dest.left, count = RectWidth(todo);
    const int* columns = columns_.data() + first;
    const std::uint16_t* weights = columnWeights_.data() + 8 * size_t(first);
    // Only the turned pixels that the written samples read are blended.
    const int from = columns[0];
    const int to = turnedWidth_ > 1 ? columns[count - 1] + 2 : 1;
    if (across_ != 1 && across_ != -1) {
        DrawTurned(src, out, outStride, todo, dest, from, to);
        return true;
    }
    std::uint32_t* blended = row_.data();
    for (int y = todo.top; y < todo.bottom; ++y) {
        const size_t at = size_t(y - dest.top);
        const std::uint32_t* top = src + rowTop_[at];
        const std::uint32_t* bottom = src + rowBottom_[at];
        const std::uint32_t wy = rowWeights_[at];
        // The turned row at this height: read in place when it is a source row that needs no
        // blending (and more than one pixel wide), else blended into row_.
        const std::uint32_t* turnedRow = blended;
        if (across_ == 1 && wy == 0 && turnedWidth_ > 1) {
            turnedRow = top;
        } else if (across_ == 1) {
            MixRows(top + from, bottom + from, wy, blended + from, to - from);
        } else {
            for (int a = from; a < to; ++a) blended[a] = Mix(top[a * across_], bottom[a * across_], wy);
        }
        if (turnedWidth_ == 1) blended[1] = turnedRow[0];
        SampleRow(turnedRow, columns, weights,
                  reinterpret_cast<std::uint32_t*>(out + size_t(y) * outStride) + todo.left, count);
    }
    return true;
}

void Stretcher::DrawTurned(const std::uint32_t* src, std::uint8_t* out, size_t outStride, const RECT& todo,
                           const RECT& dest, int from, int to) {
    // A turned row is a source column: blending one row at a time would walk the whole height of
    // the source for each row drawn, a page apart at every step. The rows of a band are blended
    // together instead, in one walk down the source that reads a few neighbouring pixels of each
    // source row.
    const size_t length = size_t(turnedWidth_) + 1;
    const int first = todo.left - dest.left, count = RectWidth(todo);
    for (int y0 = todo.top; y0 < todo.bottom; y0 += kBandRows) {
        const int rows = std::min(kBandRows, todo.bottom - y0);
        const size_t at = size_t(y0 - dest.top);
        const std::ptrdiff_t* tops = rowTop_.data() + at;
        const std::ptrdiff_t* bottoms = rowBottom_.data() + at;
        const std::uint32_t* weights = rowWeights_.data() + at;
        for (int a = from; a < to; ++a) {
            const std::uint32_t* line = src + a * across_;
            std::uint32_t* into = band_.data() + a;
            for (int k = 0; k < rows; ++k)
                into[size_t(k) * length] = Mix(line[tops[k]], line[bottoms[k]], weights[k]);
        }
        for (int k = 0; k < rows; ++k) {
            std::uint32_t* turnedRow = band_.data() + size_t(k) * length;
            if (turnedWidth_ == 1) turnedRow[1] = turnedRow[0];
            SampleRow(turnedRow, columns_.data() + first, columnWeights_.data() + 8 * size_t(first),
                      reinterpret_cast<std::uint32_t*>(out + size_t(y0 + k) * outStride) + todo.left, count);
        }
    }
}

Bitmap& Stretcher::Scratch(int width, int height) {
    if (scratch_.Width() != width || scratch_.Height() != height)
        scratch_ = Bitmap(width, height, PixelFormat::Bgrx32);
    return scratch_;
}

}  // namespace platform
