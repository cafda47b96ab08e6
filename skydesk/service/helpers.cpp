#include "skydesk/service/helpers.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/base/debugoutput.h"
#include "platform/base/folders.h"
#include "platform/base/textconv.h"
#include "platform/gui/autostart.h"
#include "platform/gui/filedialog.h"
#include "skydesk/service/settings.h"

namespace {

// The trace buffers of the design: longer output is cut.
constexpr size_t kTraceChars = 40960;
// The stack buffer that most trace lines fit.
constexpr size_t kShortTraceChars = 1024;
// The first heap buffer of a longer wide line: a page of a list's reply fits.
constexpr size_t kLongTraceChars = 8192;

bool LocalTime(int64_t time, std::tm& out) {
    time_t t = static_cast<time_t>(time);
    if (localtime_r(&t, &out) == nullptr) return false;
    // The C library counts years from 1900 in an int; the texts here write the year itself, which
    // for the last 1900 years it can give no int holds.
    return out.tm_year <= INT32_MAX - 1900;
}

}  // namespace

void DebugLogA(const char* format, ...) {
    // Most lines fit a small buffer on the stack; only a longer one takes the full trace buffer
    // (a job writes thousands of lines, and a zeroed 40 KB buffer each costs more than the line).
    char line[kShortTraceChars];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length >= 0 && static_cast<size_t>(length) < sizeof line) {
        va_end(again);
        platform::OutputDebugString(std::string_view(line, static_cast<size_t>(length)));
        return;
    }
    std::vector<char> buffer(kTraceChars, '\0');
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    va_end(again);
    platform::OutputDebugString(std::string_view(buffer.data()));
}

void DebugLogW(const wchar_t* format, ...) {
    wchar_t line[kShortTraceChars];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // A line that does not fit (or cannot be formatted) gives -1: it is formatted again below.
    const int length = std::vswprintf(line, kShortTraceChars, format, args);
    va_end(args);
    if (length >= 0) {
        va_end(again);
        platform::OutputDebugString(std::wstring_view(line, static_cast<size_t>(length)));
        return;
    }
    // A longer line (a reply traced whole) tries growing buffers, left unfilled, up to the full
    // trace buffer: a zeroed one of 160 KB is fresh memory from the system on every line, which
    // cost a paged list more than its pages' reading.
    for (size_t size = kLongTraceChars;; size = std::min(size * 4, kTraceChars)) {
        std::unique_ptr<wchar_t[]> buffer(new wchar_t[size]);
        va_list attempt;
        va_copy(attempt, again);
        const int written = std::vswprintf(buffer.get(), size, format, attempt);
        va_end(attempt);
        if (written >= 0 || size == kTraceChars) {
            buffer[size - 1] = L'\0';
            va_end(again);
            const size_t shown = written >= 0 ? static_cast<size_t>(written) : std::wcslen(buffer.get());
            platform::OutputDebugString(std::wstring_view(buffer.get(), shown));
            return;
        }
    }
}

void DebugLogReply(const std::string& name, const std::string& reply) {
    // What the wide format reads of the reply: up to its first NUL.
    const std::string_view text(reply.c_str());
    const bool asciiName = std::all_of(
        name.begin(), name.end(), [](char c) { return c != '\0' && static_cast<unsigned char>(c) < 0x80; });
    // A reply of valid UTF-8 whose line fits the buffer comes out of the wide round trip as it
    // went in: it is written as it is. For a page of a list, the conversions and the wide
    // formatting cost more than reading the page.
    if (asciiName && name.size() + text.size() + 3 < kTraceChars && platform::IsValidUtf8(text)) {
        std::string line;
        line.reserve(name.size() + text.size() + 3);
        line.append(name).append(": ").append(text).append("\n");
        platform::OutputDebugString(std::string_view(line));
        return;
    }
    DebugLogW(L"%s: %ls\n", name.c_str(), Utf8ToWString(reply).c_str());
}

wchar_t* AnsiToWideAlloc(const char* ansi) {
    std::wstring wide = platform::Cp936ToWide(ansi != nullptr ? ansi : "");
    auto* out = new wchar_t[wide.size() + 1];
    std::wmemcpy(out, wide.c_str(), wide.size() + 1);
    return out;
}

std::wstring AnsiToWString(const std::string& ansi) {
    return platform::Cp936ToWide(ansi);
}

std::wstring Utf8ToWString(const std::string& utf8) {
    return platform::Utf8ToWide(utf8);
}

std::string WStringToString(const std::wstring& wide) {
    return platform::WideToCp936(wide, platform::Unmappable::Empty);
}

std::string Utf8ToAnsi(const std::string& utf8) {
    return platform::Utf8ToCp936(std::string_view(utf8.c_str()), platform::Unmappable::Question);
}

std::string AnsiToUtf8(const std::string& ansi) {
    return platform::Cp936ToUtf8(std::string_view(ansi.c_str()));
}

std::string WStringToUtf8(const std::wstring& wide) {
    return platform::WideToUtf8(wide);
}

std::wstring IntToWString(int32_t value) {
    return std::to_wstring(value);
}
std::wstring Int64ToWString(int64_t value) {
    return std::to_wstring(value);
}
std::string IntToString(int32_t value) {
    return std::to_string(value);
}
std::string Int64ToString(int64_t value) {
    return std::to_string(value);
}

int32_t WStringToInt(const std::wstring& text) {
    return static_cast<int32_t>(std::wcstol(text.c_str(), nullptr, 10));
}

int64_t WStringToInt64(const std::wstring& text) {
    return std::wcstoll(text.c_str(), nullptr, 10);
}

int32_t StringToInt(const std::string& text) {
    // The service's numbers in texts can be of any length: one beyond 32 bits is read as the
    // nearest there is, never as its low 32 bits (2^32 + 14 is no 14).
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

double WStringToDouble(const std::wstring& text) {
    return std::wcstod(text.c_str(), nullptr);
}

std::wstring DoubleToWString(double value) {
    std::wostringstream stream;
    stream.precision(15);
    stream << value;
    std::wstring text = stream.str();
    size_t point = text.find(L'.');
    // Exponent forms ("1e+20") have no point and stay whole.
    if (point != std::wstring::npos && text.size() > point + 3 && text.find(L'e') == std::wstring::npos)
        text.resize(point + 3);
    return text;
}

std::wstring TimeToSlashDateTimeW(int64_t time) {
    std::tm tm{};
    if (!LocalTime(time, tm)) return L"";
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

std::wstring TimeToDateW(int64_t time) {
    std::tm tm{};
    if (!LocalTime(time, tm)) return L"";
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"%d-%d-%d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buffer;
}

std::string TimeToDateTime(int64_t time) {
    std::tm tm{};
    if (!LocalTime(time, tm)) return "";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d-%d-%d %d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

std::wstring RemainingTimeText(int64_t milliseconds) {
    constexpr int64_t kDay = 86400000;
    constexpr int64_t kHour = 3600000;
    if (milliseconds <= 0) return L"已过期";
    int64_t days = milliseconds / kDay;
    int64_t hours = (milliseconds - days * kDay) / kHour;
    if (days > 0) return L"可用" + std::to_wstring(days) + L"天" + std::to_wstring(hours) + L"时";
    if (hours > 0) return L"可用" + std::to_wstring(hours) + L"时";
    return L"即将过期";
}

int GetVersionNumber(std::wstring& parts) {
    std::array<int, 4> version = ProductVersion();
    std::string digits;
    for (int part : version) {
        parts += std::to_wstring(part) + L" ";
        digits += std::to_string(part);
    }
    return static_cast<int>(std::strtol(digits.c_str(), nullptr, 10));
}

std::wstring GetExeFolder() {
    return platform::Utf8ToWide(platform::ProgramFolder());
}

bool SetAutoStart(const std::string& name, bool on) {
    return win::SetAutostartEntry(name, platform::ProgramPath(), on);
}

std::wstring BrowseForFile(const std::wstring& title, win::HWND owner) {
    win::OPENFILENAME dialog;
    dialog.hwndOwner = owner;
    dialog.title = title.empty() ? L"请选择游戏启动程序" : title;
    dialog.filters = {{L"All files (*.*)", L"*.*"}};
    dialog.flags = win::OFN_FILEMUSTEXIST | win::OFN_PATHMUSTEXIST | win::OFN_HIDEREADONLY;
    if (!win::GetOpenFileName(&dialog)) return L"";
    return dialog.file;
}

bool FileExists(const std::wstring& path) {
    return platform::FileExists(platform::WideToUtf8(path));
}

int32_t GetFileSize32(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return -1;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::fclose(file);
    return static_cast<int32_t>(size);
}
