/*
 * Converts each wide argument to UTF-8 and runs the program through win::RunAndCapture. On success
 * it decodes the captured bytes as UTF-8 or code page 936; on failure it returns the error and
 * leaves output untouched.
 */
#include "common/runcommandcapture.h"

#include "platform/base/textconv.h"
#include "platform/win/process.h"

int RunCommandCapture(const std::vector<std::wstring>& argv, std::wstring& output, bool utf8) {
    std::vector<std::string> args;
    args.reserve(argv.size());
    for (const std::wstring& arg : argv) args.push_back(platform::WideToUtf8(arg));
    std::string bytes;
    const int error = win::RunAndCapture(std::move(args), &bytes);
    if (error != 0) return error;
    output = utf8 ? platform::Utf8ToWide(bytes) : platform::Cp936ToWide(bytes);
    return 0;
}
