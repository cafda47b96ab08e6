// Built optimised in every build type (see CMakeLists.txt): it runs for every painted video frame,
// and a debug build would otherwise spend the UI thread here.

#include "platform/gfx/stretcher.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define STRETCHER_X86 1
#endif

namespace platform {

namespace {

// Weights are 6-bit fixed point: the two taps of a sample weigh (64 - w) and w. Six bits keep a
// pixel times a weight inside a signed byte product (the processors' multiply-add of bytes takes
// signed weights up to 127), and place a sample within 1/128 of a pixel.
constexpr int kWeightBits = 6;
constexpr std::uint32_t kWeightOne = 1u << kWeightBits;

// (a * (64 - w) + b * w + 32) >> 6 for each 8-bit field of two pixels; the SIMD loops round alike.
inline std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    constexpr std::uint32_t kHalf = 0x00200020u;  // + 32 in both 16-bit halves
    const std::uint32_t rb =
        (((a & 0x00FF00FFu) * (kWeightOne - w) + (b & 0x00FF00FFu) * w + kHalf) >> kWeightBits) & 0x00FF00FFu;
    const std::uint32_t ag =
        ((((a >> 8) & 0x00FF00FFu) * (kWeightOne - w) + ((b >> 8) & 0x00FF00FFu) * w + kHalf) >>
         kWeightBits) &
        0x00FF00FFu;
    return rb | (ag << 8);
}

// Where each of `to` samples falls between the `from` pixels of a line: the pixel to its left (at
// most the last but one, so that the next one exists) and the weight of the next one, 0..64.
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
        weight[size_t(i)] = from > 1 ? std::uint32_t((at - left) * kWeightOne + 0.5) : 0;
    }
}

// out[i] = Mix(top[i], bottom[i], w) for n pixels of two rows lying in order in memory.
void MixRowsPlain(const std::uint32_t* top, const std::uint32_t* bottom, std::uint32_t w, std::uint32_t* out,
                  int n) {
    for (int i = 0; i < n; ++i) out[i] = Mix(top[i], bottom[i], w);
}

// out[x] = the row sampled between columns[x] and the pixel after it, opaque, for x in [0, n); the
// weight of the pixel after is the second of the sample's eight weight bytes.
void SampleRowPlain(const std::uint32_t* row, const int* columns, const std::int8_t* weights,
                    std::uint32_t* out, int n) {
    for (int x = 0; x < n; ++x)
        out[x] = Mix(row[columns[x]], row[columns[x] + 1], std::uint32_t(weights[8 * x + 1])) | 0xFF000000u;
}

#if defined(STRETCHER_X86)
// The byte multiply-add (SSSE3) does a blend of two pixels' bytes in one step when they lie side
// by side, (a0 b0 a1 b1 ...): each 16-bit lane gets a * (64 - w) + b * w. Rounding and the shift
// by six are one rounding high multiply by 2^9: (x * 2^9 + 2^14) >> 15 = (x + 32) >> 6.

__attribute__((target("ssse3"))) void MixRowsSsse3(const std::uint32_t* top, const std::uint32_t* bottom,
                                                   std::uint32_t w, std::uint32_t* out, int n) {
    const __m128i weights =
        _mm_set1_epi16(static_cast<short>((w << 8) | (kWeightOne - w)));  // bytes (64 - w, w) repeated
    const __m128i round = _mm_set1_epi16(1 << (15 - kWeightBits));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
        const __m128i lo = _mm_mulhrs_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), weights), round);
        const __m128i hi = _mm_mulhrs_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), weights), round);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    for (; i < n; ++i) out[i] = Mix(top[i], bottom[i], w);
}

// The two neighbours of samples i and i + 1 in one register: one 8-byte load each.
inline __m128i LoadSamplePair(const std::uint32_t* row, const int* columns, int i) {
    return _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + columns[i]))),
                     reinterpret_cast<const double*>(row + columns[i + 1])));
}

// Four samples at a time: two pairs of neighbours, their bytes interleaved (a0 b0 a1 b1 ...) and
// blended by the sample's weights.
__attribute__((target("ssse3"))) void SampleRowSsse3(const std::uint32_t* row, const int* columns,
                                                     const std::int8_t* weights, std::uint32_t* out, int n) {
    const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m128i round = _mm_set1_epi16(1 << (15 - kWeightBits));
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i p01 = LoadSamplePair(row, columns, x);
        const __m128i p23 = LoadSamplePair(row, columns, x + 2);
        const __m128i w01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * x));
        const __m128i w23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * x + 16));
        const __m128i s01 =
            _mm_mulhrs_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(p01, interleave), w01), round);
        const __m128i s23 =
            _mm_mulhrs_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(p23, interleave), w23), round);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_or_si128(_mm_packus_epi16(s01, s23), opaque));
    }
    SampleRowPlain(row, columns + x, weights + 8 * x, out + x, n - x);
}

// The same eight samples at a time (AVX2): the two halves of a register each hold two samples'
// neighbours, and the packed result comes out in the order 0 1 4 5 2 3 6 7, put right by one
// permutation of its 64-bit quarters.
__attribute__((target("avx2"))) void SampleRowAvx2(const std::uint32_t* row, const int* columns,
                                                   const std::int8_t* weights, std::uint32_t* out, int n) {
    const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1,
                                                5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i round = _mm256_set1_epi16(1 << (15 - kWeightBits));
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    auto pair = [&](int i) { return LoadSamplePair(row, columns, i); };
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i p0123 = _mm256_set_m128i(pair(x + 2), pair(x));
        const __m256i p4567 = _mm256_set_m128i(pair(x + 6), pair(x + 4));
        const __m256i w0123 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 8 * x));
        const __m256i w4567 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 8 * x + 32));
        const __m256i s0123 =
            _mm256_mulhrs_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(p0123, interleave), w0123), round);
        const __m256i s4567 =
            _mm256_mulhrs_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(p4567, interleave), w4567), round);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(s0123, s4567), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_or_si256(packed, opaque));
    }
    SampleRowSsse3(row, columns + x, weights + 8 * x, out + x, n - x);
}

__attribute__((target("avx2"))) void MixRowsAvx2(const std::uint32_t* top, const std::uint32_t* bottom,
                                                 std::uint32_t w, std::uint32_t* out, int n) {
    const __m256i weights = _mm256_set1_epi16(static_cast<short>((w << 8) | (kWeightOne - w)));
    const __m256i round = _mm256_set1_epi16(1 << (15 - kWeightBits));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + i));
        // Unpacking works within each 128-bit half, and packing puts the halves back in place.
        const __m256i lo =
            _mm256_mulhrs_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), weights), round);
        const __m256i hi =
            _mm256_mulhrs_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), weights), round);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(lo, hi));
    }
    MixRowsSsse3(top + i, bottom + i, w, out + i, n - i);
}
#endif

using MixRowsFn = void (*)(const std::uint32_t*, const std::uint32_t*, std::uint32_t, std::uint32_t*, int);
using SampleRowFn = void (*)(const std::uint32_t*, const int*, const std::int8_t*, std::uint32_t*, int);

// The widest loops the processor runs, chosen once; every one gives the same pixels.
struct RowLoops {
    MixRowsFn mixRows = MixRowsPlain;
    SampleRowFn sampleRow = SampleRowPlain;
    RowLoops() {
#if defined(STRETCHER_X86)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) {
            mixRows = MixRowsAvx2;
            sampleRow = SampleRowAvx2;
        } else if (__builtin_cpu_supports("ssse3")) {
            mixRows = MixRowsSsse3;
            sampleRow = SampleRowSsse3;
        }
#endif
    }
};

const RowLoops& Loops() {
    static const RowLoops loops;
    return loops;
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
            columnWeights_[8 * x + lane] = std::int8_t(lane % 2 == 0 ? kWeightOne - weights[x] : weights[x]);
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
    rowPairs_.clear();
    rowPairWeights_.clear();
    if (across != 1 && across != -1) {
        band_.assign(size_t(kBandRows) * (size_t(turnedWidth) + 1), 0);
        // Turned a quarter, the two turned rows blended for a rectangle row are two neighbouring
        // pixels of every source row: sampled as a row is, from the one lower in memory, which is
        // the second of the two when the turned rows run backwards through the source row.
        if (turnedHeight > 1) {
            rowPairs_.resize(size_t(height));
            rowPairWeights_.resize(size_t(height) * 8);
            for (size_t y = 0; y < size_t(height); ++y) {
                const std::uint32_t w = rowWeights_[y];
                rowPairs_[y] = down > 0 ? rows[y] : -rows[y] - 1;
                const std::uint32_t first = down > 0 ? kWeightOne - w : w;
                for (size_t lane = 0; lane < 8; ++lane)
                    rowPairWeights_[8 * y + lane] = std::int8_t(lane % 2 == 0 ? first : kWeightOne - first);
            }
        }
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
    const std::int8_t* weights = columnWeights_.data() + 8 * size_t(first);
    // Only the turned pixels that the written samples read are blended.
    const int from = columns[0];
    const int to = turnedWidth_ > 1 ? columns[count - 1] + 2 : 1;
    if (across_ != 1 && across_ != -1) {
        DrawTurned(src, out, outStride, todo, dest, from, to);
        return true;
    }
    const RowLoops& loops = Loops();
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
            loops.mixRows(top + from, bottom + from, wy, blended + from, to - from);
        } else {
            for (int a = from; a < to; ++a) blended[a] = Mix(top[a * across_], bottom[a * across_], wy);
        }
        if (turnedWidth_ == 1) blended[1] = turnedRow[0];
        loops.sampleRow(turnedRow, columns, weights,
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
    const RowLoops& loops = Loops();
    const size_t length = size_t(turnedWidth_) + 1;
    const int first = todo.left - dest.left, count = RectWidth(todo);
    for (int y0 = todo.top; y0 < todo.bottom; y0 += kBandRows) {
        const int rows = std::min(kBandRows, todo.bottom - y0);
        const size_t at = size_t(y0 - dest.top);
        const std::ptrdiff_t* tops = rowTop_.data() + at;
        const std::ptrdiff_t* bottoms = rowBottom_.data() + at;
        const std::uint32_t* weights = rowWeights_.data() + at;
        if (!rowPairs_.empty()) {
            std::uint32_t blended[kBandRows];
            for (int a = from; a < to; ++a) {
                loops.sampleRow(src + a * across_, rowPairs_.data() + at, rowPairWeights_.data() + 8 * at,
                                blended, rows);
                std::uint32_t* into = band_.data() + a;
                for (int k = 0; k < rows; ++k) into[size_t(k) * length] = blended[k];
            }
        } else {
            for (int a = from; a < to; ++a) {
                const std::uint32_t* line = src + a * across_;
                std::uint32_t* into = band_.data() + a;
                for (int k = 0; k < rows; ++k)
                    into[size_t(k) * length] = Mix(line[tops[k]], line[bottoms[k]], weights[k]);
            }
        }
        for (int k = 0; k < rows; ++k) {
            std::uint32_t* turnedRow = band_.data() + size_t(k) * length;
            if (turnedWidth_ == 1) turnedRow[1] = turnedRow[0];
            loops.sampleRow(turnedRow, columns_.data() + first, columnWeights_.data() + 8 * size_t(first),
                            reinterpret_cast<std::uint32_t*>(out + size_t(y0 + k) * outStride) + todo.left,
                            count);
        }
    }
}

Bitmap& Stretcher::Scratch(int width, int height) {
    if (scratch_.Width() != width || scratch_.Height() != height)
        scratch_ = Bitmap(width, height, PixelFormat::Bgrx32);
    return scratch_;
}

}  // namespace platform
