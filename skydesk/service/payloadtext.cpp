/*
 * Reads a payload as UTF-8 so its texts convert without code-page loss. Utf8PayloadTree either
 * borrows the reply's parsed payload or parses the envelope's "message" text itself and owns the
 * result. ReadText and ReadInt then pick members out of that tree, and AppendJsonString writes
 * text back as a JSON string.
 */
#include "skydesk/service/payloadtext.h"

#include <cmath>
#include <limits>

#include "skydesk/service/apiresult.h"
#include "skydesk/service/helpers.h"

Utf8PayloadTree::Utf8PayloadTree(const ApiResult& reply) {
    if (!reply.m_bOk || reply.m_pRoot == nullptr) return;
    if (reply.m_payloadForm == PayloadForm::Utf8) {
        // Borrowed, not owned: the reply must outlive this object.
        m_pTree = reply.m_pData;
        return;
    }
    const cJSON* message = cJSON_GetObjectItem(reply.m_pRoot, "message");
    if (!cJSON_IsString(message) || message->valuestring == nullptr) return;
    const char* end = nullptr;
    // The message text carries the payload in UTF-8; when it does not parse, cJSON gives null and
    // get() stays null.
    m_owned.reset(cJSON_ParseWithOpts(message->valuestring, &end, 0));
    m_pTree = m_owned.get();
}

bool ReadText(const cJSON* object, const char* name, std::wstring& out) {
    const cJSON* item = cJSON_GetObjectItem(object, name);
    if (!cJSON_IsString(item) || item->valuestring == nullptr) return false;
    out = Utf8ToWString(item->valuestring);
    return true;
}

bool ReadInt(const cJSON* object, const char* name, int32_t& out) {
    const cJSON* item = cJSON_GetObjectItem(object, name);
    // NaN is refused, and values beyond int32 are clamped: 3e9 becomes 2147483647, and -1.5
    // becomes -1 by cutting toward zero.
    if (!cJSON_IsNumber(item) || std::isnan(item->valuedouble)) return false;
    const double value = item->valuedouble;
    if (value >= std::numeric_limits<int32_t>::max()) {
        out = std::numeric_limits<int32_t>::max();
    } else if (value <= std::numeric_limits<int32_t>::min()) {
        out = std::numeric_limits<int32_t>::min();
    } else {
        out = static_cast<int32_t>(value);
    }
    return true;
}

void AppendJsonString(std::string& out, const std::string& utf8) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (char ch : utf8) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    out += '"';
}
