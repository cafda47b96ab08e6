#pragma once
// Reading items of a reply's payload. Payload texts are in the payload text form (see
// apiresult.h) and become wide text through code page 936, as every payload reader converts them.
// A member that is missing, JSON null or of another kind leaves the target as it was.

#include <cjson/cJSON.h>

#include <cstdint>
#include <string>

// A text member: true and `out` set when the member is a text.
bool PayloadText(const cJSON* object, const char* key, std::wstring& out);
// A text member read as a decimal integer (a leading number; 0 when there is none).
bool PayloadTextInt(const cJSON* object, const char* key, int32_t& out);
// A number member; 0 when it is missing, null or not a number.
int32_t PayloadNumber(const cJSON* object, const char* key);
// A text of the payload as wide text.
std::wstring PayloadWide(const char* text);
