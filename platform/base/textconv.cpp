#include "platform/base/textconv.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace platform {

static_assert(sizeof(wchar_t) == 4, "wide text holds one code point per unit");

namespace {

bool IsScalar(uint32_t c) {
    return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One iconv descriptor per thread and direction: iconv_t is not safe to share, and opening one per
// call costs more than most conversions.
class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }
    // Converts as much as possible; returns iconv's errno (0 when all input was consumed).
    int Convert(const char*& in, size_t& inLeft, std::string& out) {
        char buffer[1024];
        while (inLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            size_t r = iconv(cd_, const_cast<char**>(&in), &inLeft, &dst, &dstLeft);
            out.append(buffer, dst - buffer);
            if (r == static_cast<size_t>(-1) && errno != E2BIG) return errno;
        }
        return 0;
    }

private:
    iconv_t cd_;
};

Iconv& ToCp936() {
    thread_local Iconv cd("CP936", "UTF-32LE");
    return cd;
}

Iconv& FromCp936() {
    thread_local Iconv cd("UTF-32LE", "CP936");
    return cd;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        uint8_t b = static_cast<uint8_t>(s[i]);
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        int extra = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
        if (b >= 0xF5) extra = -1;
        uint32_t c = extra == 3 ? (b & 0x07) : extra == 2 ? (b & 0x0F) : (b & 0x1F);
        size_t j = i + 1;
        bool ok = extra > 0;
        for (int k = 0; ok && k < extra; ++k, ++j) {
            if (j >= s.size() || (static_cast<uint8_t>(s[j]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (static_cast<uint8_t>(s[j]) & 0x3F);
        }
        // Overlong forms and surrogates are as invalid as a broken sequence.
        if (ok && ((extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000) || !IsScalar(c))) ok = false;
        if (ok) {
            out += static_cast<wchar_t>(c);
            i = j;
        } else {
            out += kReplacementChar;
            // Skip the lead byte and any continuation bytes that belonged to it.
            ++i;
            while (i < s.size() && i < j && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

std::string WideToUtf8(std::wstring_view w) {
    std::string out;
    out.reserve(w.size());
    for (wchar_t wc : w) {
        uint32_t c = static_cast<uint32_t>(wc);
        AppendUtf8(out, IsScalar(c) ? c : kReplacementChar);
    }
    return out;
}

// Most text the programs convert is ASCII with a few Chinese words (a page of the catalogue, a
// reply's message): ASCII goes across as it is, and iconv sees only the runs that need it.
// Code page 936 is ASCII below 0x80 and keeps no state between characters, so cutting the text
// where a character ends changes nothing. A byte below 0x80 right after one of 0x80 or above may
// be the second byte of a pair, but after it a character ends in every case (a pair, a single
// byte, or a bad byte that becomes U+FFFD and is skipped alone), so each run that iconv sees
// reaches up to and including that byte.
std::wstring Cp936ToWide(std::string_view s) {
    std::wstring out;
    if (s.empty()) return out;
    Iconv& cd = FromCp936();
    if (!cd.Ok()) return out;
    out.reserve(s.size());
    std::string utf32;
    auto flush = [&] {
        for (size_t k = 0; k + 4 <= utf32.size(); k += 4) {
            uint32_t c = static_cast<uint8_t>(utf32[k]) | static_cast<uint8_t>(utf32[k + 1]) << 8 |
                         static_cast<uint8_t>(utf32[k + 2]) << 16 |
                         static_cast<uint32_t>(static_cast<uint8_t>(utf32[k + 3])) << 24;
            out += static_cast<wchar_t>(c);
        }
        utf32.clear();
    };
    size_t i = 0;
    while (i < s.size()) {
        if (static_cast<uint8_t>(s[i]) < 0x80) {
            out += static_cast<wchar_t>(s[i]);
            ++i;
            continue;
        }
        size_t end = i;
        while (end < s.size() && static_cast<uint8_t>(s[end]) >= 0x80) ++end;
        if (end < s.size()) ++end;
        cd.Reset();
        const char* in = s.data() + i;
        size_t left = end - i;
        while (left > 0) {
            int err = cd.Convert(in, left, utf32);
            flush();
            if (err == 0) break;
            // EILSEQ: a byte that starts no character; EINVAL: a lead byte cut off at the end.
            out += kReplacementChar;
            ++in;
            --left;
            cd.Reset();
        }
        i = end;
    }
    return out;
}

// As above, the other way: a wide character below 0x80 is the same byte in code page 936.
// iconv drops the tag characters (U+E0000 to U+E007F) without a word, as if they were not there;
// code page 936 has no byte for them, so they are unmappable like any other such character.
std::string WideToCp936(std::wstring_view w, Unmappable mode) {
    std::string out;
    if (w.empty()) return out;
    Iconv& cd = ToCp936();
    if (!cd.Ok()) return {};
    out.reserve(w.size());
    const auto isTag = [](wchar_t c) {
        return static_cast<uint32_t>(c) >= 0xE0000 && static_cast<uint32_t>(c) <= 0xE007F;
    };
    size_t i = 0;
    while (i < w.size()) {
        if (static_cast<uint32_t>(w[i]) < 0x80) {
            out += static_cast<char>(w[i]);
            ++i;
            continue;
        }
        if (isTag(w[i])) {
            if (mode == Unmappable::Empty) return {};
            out += '?';
            ++i;
            continue;
        }
        size_t end = i;
        while (end < w.size() && static_cast<uint32_t>(w[end]) >= 0x80 && !isTag(w[end])) ++end;
        cd.Reset();
        // wchar_t is UTF-32 in machine order, which is little-endian on every target we build for.
        const char* in = reinterpret_cast<const char*>(w.data() + i);
        size_t left = (end - i) * sizeof(wchar_t);
        while (left > 0) {
            int err = cd.Convert(in, left, out);
            if (err == 0) break;
            if (mode == Unmappable::Empty) return {};
            out += '?';
            in += sizeof(wchar_t);
            left -= sizeof(wchar_t);
            cd.Reset();
        }
        i = end;
    }
    return out;
}

std::string Utf8ToCp936(std::string_view utf8, Unmappable mode) {
    return WideToCp936(Utf8ToWide(utf8), mode);
}

std::string Cp936ToUtf8(std::string_view cp936) {
    return WideToUtf8(Cp936ToWide(cp936));
}

bool IsValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (i + length > bytes.size()) return false;
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < low || second > high) return false;
        for (size_t k = 2; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (next < 0x80 || next > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

}  // namespace platform
