// Built optimised in every build type (see CMakeLists.txt): it runs for every painted video frame,
// and a debug build would otherwise spend the UI thread here.

#include "platform/gfx/stretcher.h"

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

}  // namespace

void Stretcher::BuildTaps(Taps& taps, int from, int to, std::ptrdiff_t step) {
    taps.lower.resize(size_t(to));
    taps.upper.resize(size_t(to));
    taps.weight.resize(size_t(to));
    const double scale = double(from) / double(to);
    for (int i = 0; i < to; ++i) {
        double at = (i + 0.5) * scale - 0.5;
        if (at < 0) at = 0;
        if (at > from - 1) at = from - 1;
        const int lower = int(at);
        const int upper = lower + 1 < from ? lower + 1 : lower;
        taps.lower[size_t(i)] = lower * step;
        taps.upper[size_t(i)] = upper * step;
        taps.weight[size_t(i)] = std::uint32_t((at - lower) * 256 + 0.5);
    }
}

bool Stretcher::Draw(const Bitmap& source, QuarterTurn turn, Bitmap& target) {
    if (source.IsNull() || target.IsNull() || source.Image().depth() != 32 || target.Image().depth() != 32)
        return false;
    const int sw = source.Width(), sh = source.Height(), stride = source.Stride();
    const int tw = target.Width(), th = target.Height();
    if (stride % 4 != 0) return false;
    if (sw != sourceWidth_ || sh != sourceHeight_ || stride != sourceStride_ || turn != turn_ ||
        tw != targetWidth_ || th != targetHeight_) {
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
        BuildTaps(columns_, turnedWidth, tw, 1);
        BuildTaps(rows_, turnedHeight, th, down);
        row_.resize(size_t(turnedWidth));
        across_ = across;
        turnedWidth_ = turnedWidth;
        sourceWidth_ = sw;
        sourceHeight_ = sh;
        sourceStride_ = stride;
        turn_ = turn;
        targetWidth_ = tw;
        targetHeight_ = th;
    }
    const auto* src = reinterpret_cast<const std::uint32_t*>(source.Bits()) + base_;
    // Writing through the target's own pixels: a shared target gets its own copy first.
    std::uint8_t* out = target.Bits();
    const size_t outStride = size_t(target.Stride());
    const std::ptrdiff_t* colLower = columns_.lower.data();
    const std::ptrdiff_t* colUpper = columns_.upper.data();
    const std::uint32_t* colWeight = columns_.weight.data();
    std::uint32_t* blended = row_.data();
    for (int y = 0; y < th; ++y) {
        const std::uint32_t* top = src + rows_.lower[size_t(y)];
        const std::uint32_t* bottom = src + rows_.upper[size_t(y)];
        const std::uint32_t wy = rows_.weight[size_t(y)];
        // The turned row at this height: read in place when it is a source row that needs no
        // blending, else blended into row_.
        const std::uint32_t* turnedRow = blended;
        if (across_ == 1) {
            if (wy == 0) {
                turnedRow = top;
            } else {
                MixRows(top, bottom, wy, blended, turnedWidth_);
            }
        } else {
            for (int a = 0; a < turnedWidth_; ++a) {
                const std::ptrdiff_t at = a * across_;
                blended[a] = Mix(top[at], bottom[at], wy);
            }
        }
        auto* row = reinterpret_cast<std::uint32_t*>(out + size_t(y) * outStride);
        for (int x = 0; x < tw; ++x)
            row[x] = Mix(turnedRow[colLower[x]], turnedRow[colUpper[x]], colWeight[x]) | 0xFF000000u;
    }
    return true;
}

}  // namespace platform
