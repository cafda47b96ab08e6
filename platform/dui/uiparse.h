#pragma once
// Readers of the attribute texts that skins and program code hand to controls. The forms are
// those the skins use: "l,t,r,b" rectangles, "cx,cy" sizes, colours as "#AARRGGBB" or
// "0xAARRGGBB" (six digits mean fully opaque), "true"/"false" flags. A malformed value reads as
// zero rather than failing: a skin with one bad number still shows.

#include <string>
#include <string_view>
#include <vector>

#include "platform/dui/uitypes.h"

namespace dui {

RECT ParseRect(std::wstring_view text);
SIZE ParseSize(std::wstring_view text);
DWORD ParseColor(std::wstring_view text);
bool ParseBool(std::wstring_view text);
// Leading decimal integer, as atoi reads it (sign allowed, the rest ignored).
int ParseInt(std::wstring_view text);
// Splits on ',' and reads each piece as an integer.
std::vector<int> ParseInts(std::wstring_view text);

// The key='value' pairs of an image description or of a default-attribute list, in order.
// Values are quoted with ' or "; an unquoted value runs to the next blank.
std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(std::wstring_view text);

std::wstring FromUtf8(std::string_view utf8);
std::string ToUtf8(std::wstring_view wide);

bool EqualsNoCase(std::wstring_view a, std::wstring_view b);

}  // namespace dui
