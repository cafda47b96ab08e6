// upgradeprobe: a stand-in for Skydesk's start-up in a process of its own, so that the update's
// hand-over can wait for a real program to end. It runs the start-up job once against the
// service in SKYDESK_SERVICE_URL (data folder from XDG_DATA_HOME), then writes every result the
// window received into the file named by its argument, one a line:
// "<message> <code> <value> <text in UTF-8>", and exits 0.

#include <cstdio>
#include <cstdlib>

#include "platform/base/textconv.h"
#include "platform/win/thread.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/memberthread.h"
#include "tests/skydesk/service/jobwindow.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    testsupport::JobWindow window;
    {
        CClientManager manager(window.hwnd());
        win::ThreadHandle job = StartMemberThread(&manager, &CClientManager::StartupWorker, 0);
        if (!job.Valid() || win::WaitForThread(job, win::INFINITE) != win::WAIT_OBJECT_0) return 1;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) return 1;
    for (const auto& r : window.received()) {
        std::fprintf(out, "%u %lu %ld %s\n", r.message, static_cast<unsigned long>(r.code),
                     static_cast<long>(r.value), platform::WideToUtf8(r.text).c_str());
    }
    int code = std::fclose(out) == 0 ? 0 : 1;
    // The job's thread is detached: WaitForThread returns when its body is done, while the thread
    // may still be unwinding. Leave without running the static destructors under it.
    std::fflush(nullptr);
    std::_Exit(code);
}
