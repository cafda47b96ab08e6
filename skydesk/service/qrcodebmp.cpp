/*
 * Turns a text into a QR code with libqrencode and paints it into an in-memory 24-bit BMP image,
 * which WriteQrCodeBmp then stores with mode 0600. The header is filled field by field with the
 * little-endian Put16 and Put32 helpers. The pixel area starts white, and each dark module is
 * blacked out as an 8 × 8 block.
 */
#include "skydesk/service/qrcodebmp.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>

#include "platform/base/folders.h"

namespace {

constexpr int kModulePixels = 8;
constexpr uint32_t kHeaderBytes = 54;

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Lets unique_ptr release the library's QRcode with QRcode_free on every return path.
struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::vector<uint8_t> QrCodeBitmapFile(const std::string& text) {
    if (text.empty()) return {};
    // Version 0: the smallest that holds the text; the library splits it into numeric,
    // alphanumeric and 8-bit segments itself.
    std::unique_ptr<QRcode, QrFree> code(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_H, QR_MODE_8, 1));
    if (code == nullptr || code->width <= 0) return {};
    // For a width of 21 modules: a side of 168 pixels, rows of 504 bytes, and a file of 54 + 504 ×
    // 168 = 84,726 bytes.
    const uint32_t modules = static_cast<uint32_t>(code->width);
    const uint32_t side = modules * kModulePixels;
    const uint32_t rowBytes = side * 3;
    const uint32_t fileSize = kHeaderBytes + rowBytes * side;

    // Every pixel starts white; the header bytes are zeroed next, so the fields not written stay
    // 0.
    std::vector<uint8_t> file(fileSize, 0xFF);
    std::fill(file.begin(), file.begin() + kHeaderBytes, 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, fileSize);
    Put32(file, 10, kHeaderBytes);
    Put32(file, 14, 40);
    Put32(file, 18, side);
    Put32(file, 22, static_cast<uint32_t>(-static_cast<int32_t>(side)));
    Put16(file, 26, 1);
    Put16(file, 28, 24);

    for (uint32_t r = 0; r < modules; ++r) {
        for (uint32_t c = 0; c < modules; ++c) {
            // The lowest bit of a module is its colour; the others say what part of the code it is.
            if ((code->data[r * modules + c] & 1) == 0) continue;
            for (uint32_t y = r * kModulePixels; y < (r + 1) * kModulePixels; ++y) {
                // Row y begins y × rowBytes after the header, and module column c covers 24 bytes
                // of it, from c × 24 onward.
                uint8_t* row = file.data() + kHeaderBytes + y * rowBytes;
                std::fill(row + c * kModulePixels * 3, row + (c + 1) * kModulePixels * 3, 0);
            }
        }
    }
    return file;
}

bool WriteQrCodeBmp(const std::string& text, const std::string& path) {
    std::vector<uint8_t> file = QrCodeBitmapFile(text);
    if (file.empty()) return false;
    return platform::WriteFileAtomic(
        path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()), 0600);
}
