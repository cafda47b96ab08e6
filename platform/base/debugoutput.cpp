#include "platform/base/debugoutput.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/textconv.h"

namespace platform {

void OutputDebugString(std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void OutputDebugString(std::wstring_view text) {
    OutputDebugString(std::string_view(WideToUtf8(text)));
}

}  // namespace platform
