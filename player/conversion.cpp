/*
 * Each conversion first cuts its input at the first NUL, then hands the rest to the platform's
 * code page 936 or UTF-8 converter; the clock is the platform's steady milliseconds.
 */
#include "player/conversion.h"

#include <string_view>

#include "platform/base/clock.h"
#include "platform/base/textconv.h"

namespace {

// With no NUL, find gives npos and substr keeps the whole text; a leading NUL gives an empty view.
template <class Char>
std::basic_string_view<Char> UpToNul(const std::basic_string<Char>& text) {
    const std::basic_string_view<Char> view(text);
    return view.substr(0, view.find(Char{}));
}

}  // namespace

std::wstring AnsiToWide(const std::string& text) {
    return platform::Cp936ToWide(UpToNul(text));
}

std::wstring Utf8ToWide(const std::string& text) {
    return platform::Utf8ToWide(UpToNul(text));
}

std::wstring ScriptTextToWide(const std::string& text) {
    const std::string_view view = UpToNul(text);
    // Well-formedness is checked on the cut view, so bytes after a NUL cannot make it fail.
    return platform::IsValidUtf8(view) ? platform::Utf8ToWide(view) : platform::Cp936ToWide(view);
}

std::string WideToOem(const std::wstring& text) {
    return platform::WideToCp936(UpToNul(text), platform::Unmappable::Question);
}

int64_t SteadyClockMs() {
    return platform::SteadyMs();
}
