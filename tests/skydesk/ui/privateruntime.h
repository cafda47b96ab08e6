#pragma once
// A runtime folder of the suite's own (sockets, lock files, window listings), made before the GUI
// application starts: the single-instance lock and the window listings of other suites running at
// the same time are then never seen. Define one at namespace scope, before the GUI environment.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace skydesktest {

struct PrivateRuntimeFolder {
    PrivateRuntimeFolder() {
        char pattern[] = "/tmp/skydesk-ui-runtime-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            chmod(pattern, 0700);
            path = pattern;
            setenv("XDG_RUNTIME_DIR", pattern, 1);
        }
    }
    ~PrivateRuntimeFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
    PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;
    std::string path;
};

}  // namespace skydesktest
