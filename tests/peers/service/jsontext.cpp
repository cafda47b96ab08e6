#include "tests/peers/service/jsontext.h"

#include <cstdint>
#include <cstdio>

namespace testservice {
namespace {

void AppendEscape(std::string& out, unsigned unit) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", unit & 0xFFFFu);
    out += buffer;
}

// Length of the UTF-8 sequence that starts with `lead`, 0 when it is no lead byte.
size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

}  // namespace

std::string JsonString(const std::string& utf8, TextForm form) {
    std::string out = "\"";
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (c < 0x20) {
                        AppendEscape(out, c);
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        size_t length = SequenceLength(c);
        // A lead byte whose sequence would run past the end is copied as a single byte, so the
        // loop never reads beyond the string.
        if (form == TextForm::Raw || length == 0 || i + length > utf8.size()) {
            // Raw form, or bytes that are no UTF-8: passed on as they are.
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        uint32_t code = c & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
            code -= 0x10000;
            AppendEscape(out, 0xD800 + (code >> 10));
            AppendEscape(out, 0xDC00 + (code & 0x3FF));
        } else {
            AppendEscape(out, code);
        }
        i += length;
    }
    out += '"';
    return out;
}

std::string Envelope(bool ok, const std::string& messageUtf8, TextForm form) {
    return std::string("{\"status\":") + (ok ? "true" : "false") +
           ",\"message\":" + JsonString(messageUtf8, form) + "}";
}

std::string PayloadEnvelope(const std::string& payloadJson) {
    // Quotes and backslashes of the payload are escaped once here, so unescaping the message gives
    // back the payload text byte for byte.
    return "{\"status\":true,\"message\":" + JsonString(payloadJson, TextForm::Raw) + "}";
}

}  // namespace testservice
