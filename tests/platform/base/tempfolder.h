#pragma once
// A private temporary folder per test, set as $XDG_DATA_HOME so that data folders and the key file
// of one test never meet those of another test running at the same time.

#include <stdlib.h>

#include <filesystem>
#include <string>

class TempDataHome {
public:
    TempDataHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "skytest.XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
        setenv("XDG_DATA_HOME", path_.c_str(), 1);
    }
    ~TempDataHome() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDataHome(const TempDataHome&) = delete;
    TempDataHome& operator=(const TempDataHome&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
