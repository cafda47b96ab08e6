#pragma once
// JSON texts as the service writes them. The service sends a payload's characters either raw
// (UTF-8 bytes) or as \u escapes; the client treats the two differently, so tests need both.

#include <string>

namespace testservice {

enum class TextForm {
    Raw,      // non-ASCII characters as their UTF-8 bytes
    Escaped,  // non-ASCII characters as \uXXXX (surrogate pairs beyond the BMP)
};

// A JSON string literal, quotes included, of UTF-8 text.
std::string JsonString(const std::string& utf8, TextForm form = TextForm::Raw);

// {"status":<ok>,"message":<message>}: a failure or a plain message.
std::string Envelope(bool ok, const std::string& messageUtf8, TextForm form = TextForm::Raw);

// A successful reply whose message is the text of the payload (an object or an array, as JSON
// text). The payload's own escapes are kept: a payload written with TextForm::Escaped reaches the
// client's payload parser with its \u escapes.
std::string PayloadEnvelope(const std::string& payloadJson);

}  // namespace testservice
