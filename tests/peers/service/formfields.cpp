/*
 * Decodes URL-encoded form bodies into ordered key/value pairs and looks up a value by key. Values
 * keep their order and any duplicates, and lookups return the first match.
 */
#include "tests/peers/service/formfields.h"

namespace testservice {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string PercentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two characters after it. Otherwise, or when they are not hex digits as in
        // "%zz", it is copied literally.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = HexValue(text[i + 1]);
            int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        // A literal '+' becomes a space, but a decoded "%2B" stays '+', because the decoding above
        // skips this line.
        out += text[i] == '+' ? ' ' : text[i];
    }
    return out;
}

FormFields ParseForm(const std::string& body) {
    FormFields fields;
    size_t start = 0;
    // `<=` lets the last pair after the final '&' be read. Empty pairs, as in "a=1&&b", are
    // skipped.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        std::string pair = body.substr(start, end - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            // A key without '=' gets an empty value, so `FormValue` reports it as present.
            if (eq == std::string::npos) {
                fields.emplace_back(PercentDecode(pair), "");
            } else {
                fields.emplace_back(PercentDecode(pair.substr(0, eq)), PercentDecode(pair.substr(eq + 1)));
            }
        }
        start = end + 1;
    }
    return fields;
}

// An absent key gives `nullopt`, while a present but empty field gives "". The callers treat those
// two cases differently.
std::optional<std::string> FormValue(const FormFields& fields, const std::string& key) {
    for (const auto& [k, v] : fields) {
        if (k == key) return v;
    }
    return std::nullopt;
}

}  // namespace testservice
