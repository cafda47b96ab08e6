/*
 * Builds a form body field by field: add converts wide text to the body's encoding, addRaw stores
 * bytes as given, and encoded joins the pairs, escaping each value but never its key.
 */
#include "skydesk/service/formbody.h"

#include "platform/base/textconv.h"

FormBody& FormBody::add(const std::string& key, const std::wstring& value) {
    std::string bytes = m_encoding == Encoding::Utf8
                            ? platform::WideToUtf8(value)
                            : platform::WideToCp936(value, platform::Unmappable::Empty);
    m_fields.emplace_back(key, std::move(bytes));
    return *this;
}

FormBody& FormBody::addRaw(const std::string& key, const std::string& value) {
    m_fields.emplace_back(key, value);
    return *this;
}

std::string FormBody::encoded() const {
    std::string body;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        // With the leading separator, type=0 and page_index=1 give "&type=0&page_index=1"; without
        // it they give "type=0&page_index=1".
        if (i > 0 || m_leadingSeparator) body += '&';
        body += m_fields[i].first;
        body += '=';
        body += Escape(m_fields[i].second);
    }
    return body;
}

std::string FormBody::Escape(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        // The byte is read as unsigned so that 0xE4 indexes kHex as E and 4, giving "%E4".
        auto c = static_cast<unsigned char>(ch);
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}
