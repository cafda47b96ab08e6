/*
 * Reads single members of a reply's payload into wide text or integers: the two text readers
 * report whether a text member was found, while PayloadNumber folds every other case into 0.
 */
#include "skydesk/service/payloadfields.h"

#include "skydesk/service/helpers.h"

std::wstring PayloadWide(const char* text) {
    return text != nullptr ? AnsiToWString(text) : std::wstring();
}

bool PayloadText(const cJSON* object, const char* key, std::wstring& out) {
    const cJSON* item = cJSON_GetObjectItem(object, key);
    if (!cJSON_IsString(item) || item->valuestring == nullptr) return false;
    out = PayloadWide(item->valuestring);
    return true;
}

// A number written as text is read, so "12" gives 12, but a JSON number 12 is not a text and
// returns false.
bool PayloadTextInt(const cJSON* object, const char* key, int32_t& out) {
    const cJSON* item = cJSON_GetObjectItem(object, key);
    if (!cJSON_IsString(item) || item->valuestring == nullptr) return false;
    out = StringToInt(item->valuestring);
    return true;
}

int32_t PayloadNumber(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItem(object, key);
    return cJSON_IsNumber(item) ? item->valueint : 0;
}
