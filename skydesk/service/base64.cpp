#include "skydesk/service/base64.h"

#include <openssl/evp.h>

#include <climits>
#include <cstring>

namespace {

constexpr size_t kLineLength = 64;

bool InAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string Base64EncodeLines(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > size_t(INT_MAX) / 4 * 3 - 3) return {};
    std::string plain((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(plain.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    plain.resize(written > 0 ? size_t(written) : 0);
    std::string lines;
    lines.reserve(plain.size() + (plain.size() / kLineLength + 1) * 2);
    for (size_t i = 0; i < plain.size(); i += kLineLength) {
        lines.append(plain, i, kLineLength);
        lines += "\r\n";
    }
    return lines;
}

std::string Base64Decode(const std::string& text) {
    size_t length = 0;
    while (length < text.size() && InAlphabet(text[length])) ++length;
    // OpenSSL's block decoder takes whole groups of four: a shorter last group is padded here,
    // and a lone character, which holds no whole byte, is left out.
    std::string groups = text.substr(0, length - (length % 4 == 1 ? 1 : 0));
    const size_t padding = (4 - groups.size() % 4) % 4;
    groups.append(padding, '=');
    if (groups.empty() || groups.size() > size_t(INT_MAX)) return {};
    std::string bytes(groups.size() / 4 * 3, '\0');
    const int decoded =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(groups.data()), int(groups.size()));
    if (decoded < 0) return {};
    // The block decoder counts the padding as bytes of zero.
    bytes.resize(size_t(decoded) - padding);
    return bytes;
}
