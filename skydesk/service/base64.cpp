#include "skydesk/service/base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 64;

}  // namespace

std::string Base64EncodeLines(const std::string& bytes) {
    std::string plain;
    plain.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t left = bytes.size() - i;
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (left > 1) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
        plain += kAlphabet[(group >> 18) & 0x3F];
        plain += kAlphabet[(group >> 12) & 0x3F];
        plain += left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        plain += left > 2 ? kAlphabet[group & 0x3F] : '=';
    }
    std::string lines;
    lines.reserve(plain.size() + (plain.size() / kLineLength + 1) * 2);
    for (size_t i = 0; i < plain.size(); i += kLineLength) {
        lines.append(plain, i, kLineLength);
        lines += "\r\n";
    }
    return lines;
}
