#pragma once
// Reading payload texts without loss. The envelope hands payloads over in code page 936, which
// has no place for some characters a device name may hold; the readers of the device calls read
// the same payload again from the reply's own UTF-8 text, so every name reaches the window (and
// the viewers) exactly as the service sent it.

#include <cjson/cJSON.h>

#include <cstdint>
#include <memory>
#include <string>

class ApiResult;

struct CJsonDeleter {
    void operator()(cJSON* tree) const { cJSON_Delete(tree); }
};
using JsonTree = std::unique_ptr<cJSON, CJsonDeleter>;

// The payload of an ok reply as read from its UTF-8 message: the reply's own tree when it was
// read in the UTF-8 form, else parsed here and owned by this. Null when there is none.
class Utf8PayloadTree {
public:
    explicit Utf8PayloadTree(const ApiResult& reply);
    const cJSON* get() const { return m_pTree; }

private:
    JsonTree m_owned;
    const cJSON* m_pTree = nullptr;
};

inline Utf8PayloadTree Utf8Payload(const ApiResult& reply) {
    return Utf8PayloadTree(reply);
}

// The member's text when it is a JSON string; false (and `out` unchanged) when it is missing,
// null or of another kind. Member names match without regard to case.
bool ReadText(const cJSON* object, const char* name, std::wstring& out);
// The member's value when it is a JSON number (cut to an integer and kept within int32).
bool ReadInt(const cJSON* object, const char* name, int32_t& out);

// Appends `utf8` as a JSON string: quotes and backslashes escaped, control bytes as \u00XX.
void AppendJsonString(std::string& out, const std::string& utf8);
