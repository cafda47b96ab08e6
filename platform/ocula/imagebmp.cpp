// BMP in, by hand: the file header, one of the DIB headers, a palette or channel masks, then the
// rows, bottom row first unless the height is negative. Every variant Windows writes is read:
// 1, 4 and 8 bits through a palette (8 and 4 also run-length coded), 16 bits as 5-5-5 or 5-6-5,
// 24 bits, and 32 bits (whatever masks it gives, as blue, green, red and a fourth byte). Whatever the file
// claims, nothing is read beyond its bytes: a file cut short is damaged, not a picture with a made-up
// remainder.

#include <array>
#include <cstring>
#include <exception>

#include "platform/ocula/imagecodec.h"

namespace ocula::detail {
namespace {

enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

struct Bgr {
    uint8_t b = 0, g = 0, r = 0;
};

// Reads little-endian values from the file's bytes; a read past the end fails and sets ok false
// for good.
class BmpBytes {
public:
    explicit BmpBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    // Moving past the end is no error in itself, only reading there is.
    void Seek(size_t at) { at_ = at; }
    const uint8_t* Take(size_t count) {
        if (!ok_ || at_ > bytes_.size() || count > bytes_.size() - at_) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* p = bytes_.data() + at_;
        at_ += count;
        return p;
    }
    uint32_t Byte() {
        const uint8_t* p = Take(1);
        return p ? p[0] : 0;
    }
    uint32_t Word() {
        const uint8_t* p = Take(2);
        return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : 0;
    }
    uint32_t Long() {
        const uint8_t* p = Take(4);
        return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

struct BmpHeader {
    int64_t width = 0;
    int64_t height = 0;  // rows; positive
    bool topDown = false;
    int bits = 0;  // 15 stands for 16-bit 5-5-5
    uint32_t compression = kRgb;
    uint32_t dataOffset = 0;
    std::array<Bgr, 256> palette{};  // entries the file does not give are black
};

bool ReadHeader(BmpBytes& in, BmpHeader& h) {
    in.Seek(10);
    h.dataOffset = in.Long();
    const uint32_t size = in.Long();
    if (!in.ok() || size == 0 || size > 0x7FFFFFFF) return false;
    if (size == 12) {
        // The old core header: 16-bit sizes, a palette of 3-byte entries, never compressed.
        h.width = static_cast<int16_t>(in.Word());
        h.height = static_cast<int16_t>(in.Word());
        in.Word();  // planes
        h.bits = static_cast<int>(in.Word());
        if (!in.ok() || h.width <= 0 || h.height <= 0) return false;
        if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 24 && h.bits != 32) return false;
        if (h.bits <= 8) {
            for (int i = 0; i < 1 << h.bits; ++i) {
                const uint8_t* p = in.Take(3);
                if (p == nullptr) return false;
                h.palette[static_cast<size_t>(i)] = {p[0], p[1], p[2]};
            }
        }
        return true;
    }
    if (size < 36) return false;
    const int32_t width = static_cast<int32_t>(in.Long());
    const int32_t height = static_cast<int32_t>(in.Long());
    in.Word();  // planes
    h.bits = static_cast<int>(in.Word());
    h.compression = in.Long();
    in.Seek(46);
    const uint32_t colours = in.Long();
    if (!in.ok() || h.compression > kBitFields) return false;
    in.Seek(14 + size);  // the palette or the 16-bit masks follow the header
    const bool rgb = h.compression == kRgb;
    const bool known = ((h.bits == 1 || h.bits == 4 || h.bits == 8 || h.bits == 24 || h.bits == 32) && rgb) ||
                       ((h.bits == 16 || h.bits == 32) && (rgb || h.compression == kBitFields)) ||
                       (h.bits == 4 && h.compression == kRle4) || (h.bits == 8 && h.compression == kRle8);
    if (width <= 0 || height == 0 || height == INT32_MIN || !known) return false;
    h.width = width;
    h.height = height < 0 ? -int64_t{height} : height;
    h.topDown = height < 0;
    if (h.bits <= 8) {
        if (colours > 256) return false;
        const uint32_t count = colours != 0 ? colours : 1u << h.bits;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = in.Take(4);
            if (p == nullptr) return false;
            h.palette[i] = {p[0], p[1], p[2]};
        }
    } else if (h.bits == 16 && h.compression == kBitFields) {
        const uint32_t red = in.Long(), green = in.Long(), blue = in.Long();
        if (!in.ok()) return false;
        if (red == 0x7C00 && green == 0x3E0 && blue == 0x1F) {
            h.bits = 15;
        } else if (!(red == 0xF800 && green == 0x7E0 && blue == 0x1F)) {
            return false;
        }
    } else if (h.bits == 16) {
        h.bits = 15;
    }
    return true;
}

void Put(uint8_t* p, Bgr c) {
    p[0] = c.b, p[1] = c.g, p[2] = c.r;
}

void ConvertRow(const BmpHeader& h, const uint8_t* src, uint8_t* out) {
    const int64_t w = h.width;
    switch (h.bits) {
        case 1:
            for (int64_t x = 0; x < w; ++x) Put(out + 3 * x, h.palette[(src[x >> 3] >> (7 - (x & 7))) & 1]);
            break;
        case 4:
            for (int64_t x = 0; x < w; ++x)
                Put(out + 3 * x, h.palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]);
            break;
        case 8:
            for (int64_t x = 0; x < w; ++x) Put(out + 3 * x, h.palette[src[x]]);
            break;
        case 15:
        case 16:
            for (int64_t x = 0; x < w; ++x) {
                const uint32_t t = uint32_t(src[2 * x]) | uint32_t(src[2 * x + 1]) << 8;
                uint8_t* p = out + 3 * x;
                p[0] = static_cast<uint8_t>((t << 3) & 0xF8);
                if (h.bits == 15) {
                    p[1] = static_cast<uint8_t>((t >> 2) & 0xF8);
                    p[2] = static_cast<uint8_t>((t >> 7) & 0xF8);
                } else {
                    p[1] = static_cast<uint8_t>((t >> 3) & 0xFC);
                    p[2] = static_cast<uint8_t>((t >> 8) & 0xF8);
                }
            }
            break;
        case 24:
            std::memcpy(out, src, static_cast<size_t>(w) * 3);
            break;
        case 32:
            for (int64_t x = 0; x < w; ++x) {
                const uint8_t* s = src + 4 * x;
                uint8_t* p = out + 3 * x;
                p[0] = s[0], p[1] = s[1], p[2] = s[2];
            }
            break;
        default:
            break;
    }
}

// Where run-length decoding stands: the row (counted in the file's order) and the pixel in it.
// Pixels the codes pass over take the first palette colour.
class RunWriter {
public:
    RunWriter(cv::Mat& image, const BmpHeader& h) : image_(image), h_(h) {}

    bool Done() const { return y_ >= h_.height; }
    int64_t x() const { return x_; }
    int64_t y() const { return y_; }
    // Writes count pixels of one colour from here on, onto the next rows when the row ends; a
    // row that is reached to its end moves on to the next even for a count of 0.
    void Fill(int64_t count, Bgr colour) {
        do {
            const int64_t n = std::min(count, h_.width - x_);
            for (int64_t i = 0; i < n; ++i) Put(Pixel(x_ + i), colour);
            count -= n;
            x_ += n;
            if (x_ >= h_.width) {
                x_ = 0;
                if (++y_ >= h_.height) break;
            }
        } while (count > 0);
    }
    void Set(Bgr colour) { Put(Pixel(x_++), colour); }

private:
    uint8_t* Pixel(int64_t x) {
        const int64_t row = h_.topDown ? y_ : h_.height - 1 - y_;
        return image_.ptr(static_cast<int>(row)) + 3 * x;
    }
    cv::Mat& image_;
    const BmpHeader& h_;
    int64_t x_ = 0;
    int64_t y_ = 0;
};

// Run-length codes come in pairs: a count and a colour index (a run), or 0 and an escape: 0 the
// end of a row, 1 the end of the picture, 2 a move right and down by the next two bytes, 3 and
// more that many indexes following as they are (padded to a whole word).
bool DecodeRle8(BmpBytes& in, const BmpHeader& h, RunWriter& out) {
    const Bgr background = h.palette[0];
    bool rowJustEnded = false;  // a run ended exactly at a row's end and moved on by itself
    for (;;) {
        const uint32_t count = in.Byte();
        const uint32_t code = in.Byte();
        if (!in.ok()) return false;
        if (count != 0) {
            if (out.x() + count > h.width) return false;
            const int64_t row = out.y();
            out.Fill(count, h.palette[code]);
            rowJustEnded = out.y() != row;
            if (out.Done()) return true;
        } else if (code > 2) {
            if (out.x() + code > h.width) return false;
            const uint8_t* p = in.Take((code + 1) & ~1u);
            if (p == nullptr) return false;
            for (uint32_t i = 0; i < code; ++i) out.Set(h.palette[p[i]]);
            rowJustEnded = false;
        } else {
            // The end of a row right after a run that already ended it is no second row end.
            if (code != 0 || !rowJustEnded || out.x() > 0) {
                int64_t skip = h.width - out.x();
                int64_t rows = h.height - out.y();
                if (code == 2) {
                    skip = in.Byte();
                    rows = in.Byte();
                    if (!in.ok()) return false;
                }
                if (code != 0) skip += rows * h.width;
                out.Fill(skip, background);
                if (out.Done()) return true;
            }
            rowJustEnded = false;
        }
    }
}

// As DecodeRle8 with two 4-bit indexes to a byte, a run alternating between the two of its
// byte. A move's second byte is passed over, and the end of the picture only ends the row.
bool DecodeRle4(BmpBytes& in, const BmpHeader& h, RunWriter& out) {
    const Bgr background = h.palette[0];
    for (;;) {
        const uint32_t count = in.Byte();
        const uint32_t code = in.Byte();
        if (!in.ok()) return false;
        if (count != 0) {
            if (out.x() + count > h.width) return false;
            const Bgr pair[2] = {h.palette[code >> 4], h.palette[code & 15]};
            for (uint32_t i = 0; i < count; ++i) out.Set(pair[i & 1]);
        } else if (code > 2) {
            if (out.x() + code > h.width) return false;
            const uint8_t* p = in.Take((((code + 1) >> 1) + 1) & ~1u);
            if (p == nullptr) return false;
            for (uint32_t i = 0; i < code; ++i) out.Set(h.palette[(p[i >> 1] >> ((i & 1) ? 0 : 4)) & 15]);
        } else {
            int64_t skip = h.width - out.x();
            if (code == 2) {
                skip = in.Byte();
                in.Byte();
                if (!in.ok()) return false;
            }
            out.Fill(skip, background);
            if (out.Done()) return true;
        }
    }
}

}  // namespace

cv::Mat DecodeBmp(std::span<const uint8_t> bytes) {
    try {
        BmpBytes in(bytes);
        if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') return {};
        BmpHeader h;
        if (!ReadHeader(in, h)) return {};
        in.Seek(h.dataOffset);
        if (h.dataOffset > bytes.size()) return {};
        const bool rle = h.compression == kRle8 || h.compression == kRle4;
        // Within these the row table's size below cannot overflow.
        if (h.width > INT32_MAX / 3 || h.height > INT32_MAX) return {};
        const int64_t pitch = ((h.width * (h.bits == 15 ? 16 : h.bits) + 7) / 8 + 3) & ~int64_t{3};
        // Uncoded rows must all be there before anything is made of them.
        if (!rle && pitch * h.height > static_cast<int64_t>(bytes.size() - h.dataOffset)) return {};
        cv::Mat image(static_cast<int>(h.height), static_cast<int>(h.width), CV_8UC3);
        if (rle) {
            RunWriter out(image, h);
            const bool read = h.compression == kRle8 ? DecodeRle8(in, h, out) : DecodeRle4(in, h, out);
            if (!read) return {};
            return image;
        }
        for (int64_t y = 0; y < h.height; ++y) {
            const uint8_t* src = in.Take(static_cast<size_t>(pitch));
            if (src == nullptr) return {};
            const int64_t row = h.topDown ? y : h.height - 1 - y;
            ConvertRow(h, src, image.ptr(static_cast<int>(row)));
        }
        return image;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace ocula::detail
