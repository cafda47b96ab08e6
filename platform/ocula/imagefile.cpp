#include "platform/ocula/imagefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "platform/ocula/imagecodec.h"

namespace ocula::detail {
namespace {

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint32_t BigEndian16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | uint32_t(p[1]);
}
int32_t LittleEndian32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}
int16_t LittleEndian16(const uint8_t* p) {
    return static_cast<int16_t>(uint16_t(p[0] | p[1] << 8));
}

bool IsPng(std::span<const uint8_t> b) {
    static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return b.size() >= sizeof kSignature && std::memcmp(b.data(), kSignature, sizeof kSignature) == 0;
}

// The signature, then the first chunk, which must be IHDR: width and height, 4 bytes each.
bool PngSize(std::span<const uint8_t> b, int64_t& width, int64_t& height) {
    if (b.size() < 24 || !IsPng(b)) return false;
    if (std::memcmp(b.data() + 12, "IHDR", 4) != 0) return false;
    width = BigEndian32(b.data() + 16);
    height = BigEndian32(b.data() + 20);
    return true;
}

// Walks the markers as the JPEG decoder does, up to the first frame header (SOFn), which holds
// the height and the width; like the decoder, it passes over stray bytes before a marker.
bool JpegSize(std::span<const uint8_t> b, int64_t& width, int64_t& height) {
    if (b.size() < 3 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) return false;
    size_t at = 2;
    for (;;) {
        while (at < b.size() && b[at] != 0xFF) ++at;  // stray bytes
        while (at < b.size() && b[at] == 0xFF) ++at;  // fill bytes
        if (at >= b.size()) return false;
        const uint8_t marker = b[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        // A second start of image, the end of image or the scan before any frame header.
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x00) return false;
        if (at + 2 > b.size()) return false;
        const size_t length = BigEndian16(b.data() + at);
        if (length < 2) return false;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Length, precision, then height and width.
            if (length < 8 || at + 7 > b.size()) return false;
            height = BigEndian16(b.data() + at + 3);
            width = BigEndian16(b.data() + at + 5);
            return true;
        }
        at += length;
    }
}

// The file header, then the DIB header: the old 12-byte core header with 16-bit sizes, or one of
// 36 bytes or more with 32-bit sizes (a negative height is a picture stored top row first).
bool BmpSize(std::span<const uint8_t> b, int64_t& width, int64_t& height) {
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return false;
    const int32_t header = LittleEndian32(b.data() + 14);
    if (header == 12) {
        width = LittleEndian16(b.data() + 18);
        height = LittleEndian16(b.data() + 20);
    } else if (header >= 36) {
        width = LittleEndian32(b.data() + 18);
        height = LittleEndian32(b.data() + 22);
    } else {
        return false;
    }
    if (height < 0) height = -height;
    return true;
}

bool WithinBounds(int64_t width, int64_t height, const ImageBounds& bounds) {
    return width <= bounds.maxWidth && height <= bounds.maxHeight && width * height <= bounds.maxPixels;
}

}  // namespace

cv::Mat DecodeImage(std::span<const uint8_t> bytes) {
    if (IsPng(bytes)) return DecodePng(bytes);
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return DecodeJpeg(bytes);
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return DecodeBmp(bytes);
    return {};
}

bool ReadImageSize(std::span<const uint8_t> bytes, int64_t& width, int64_t& height) {
    width = height = 0;
    if (!PngSize(bytes, width, height) && !JpegSize(bytes, width, height) && !BmpSize(bytes, width, height))
        return false;
    return width > 0 && height > 0;
}

ImageFile DecodeImageFile(std::span<const uint8_t> bytes, const ImageBounds& bounds) {
    ImageFile file;
    if (!ReadImageSize(bytes, file.width, file.height)) return file;
    if (!WithinBounds(file.width, file.height, bounds)) {
        file.status = ImageFileStatus::TooLarge;
        return file;
    }
    try {
        file.image = DecodeImage(bytes);
    } catch (const std::exception&) {
        file.image.release();  // no memory for the picture: as unreadable as a damaged one
    }
    // A picture turned by its EXIF orientation comes out with its sides swapped.
    const bool fits = WithinBounds(file.image.cols, file.image.rows, bounds) ||
                      WithinBounds(file.image.rows, file.image.cols, bounds);
    if (file.image.empty() || !fits) {
        file.image.release();
        return file;
    }
    file.status = ImageFileStatus::Read;
    return file;
}

ImageFile ReadImageFile(const std::string& path, const ImageBounds& bounds) {
    ImageFile file;
    if (path.empty()) return file;
    // Looked at before it is opened: opening a device can have effects of its own.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return file;
    if (!S_ISREG(st.st_mode)) {
        file.status = ImageFileStatus::NotAFile;
        return file;
    }
    // The path may be replaced between the look and the open: the open must not block on what
    // it finds then, and what was opened is looked at again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return file;
    std::vector<uint8_t> bytes;
    bool complete = false;
    if (::fstat(fd, &st) != 0) {
    } else if (!S_ISREG(st.st_mode)) {
        file.status = ImageFileStatus::NotAFile;
    } else if (st.st_size > kMaxImageFileBytes) {
        file.status = ImageFileStatus::TooLarge;
    } else {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        bytes.resize(done);
        complete = true;
    }
    ::close(fd);
    if (!complete) return file;
    return DecodeImageFile(bytes, bounds);
}

}  // namespace ocula::detail
