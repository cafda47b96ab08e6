#pragma once
// A request body of key=value pairs joined by "&". Each value is converted to the encoding the
// call sends (code page 936 for most calls, UTF-8 for a few) and URL-escaped on its own before the
// body is joined, so an "&" or "=" that a user types stays inside its value.

#include <string>
#include <utility>
#include <vector>

class FormBody {
public:
    enum class Encoding {
        Cp936,  // the ANSI code page; a value with a character it lacks is sent empty
        Utf8,   // converted from wide text directly, so no character is lost on the way
    };

    explicit FormBody(Encoding encoding = Encoding::Cp936) : m_encoding(encoding) {}

    FormBody& add(const std::string& key, const std::wstring& value);
    // A value that is already in the body's encoding (numbers, ids from the service).
    FormBody& addRaw(const std::string& key, const std::string& value);
    // Every pair is written after an "&", the first one too ("&type=0&page_index=1"): the form in
    // which the device calls have always sent their bodies.
    FormBody& leadingSeparator() {
        m_leadingSeparator = true;
        return *this;
    }

    // The body as sent: keys as given, values escaped (RFC 3986 unreserved characters stay, every
    // other byte is %XX with upper-case digits).
    std::string encoded() const;

    static std::string Escape(const std::string& bytes);

private:
    Encoding m_encoding;
    bool m_leadingSeparator = false;
    std::vector<std::pair<std::string, std::string>> m_fields;  // values in the body's encoding
};
