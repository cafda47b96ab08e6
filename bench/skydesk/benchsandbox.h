#pragma once
// A Skydesk window benchmark's surroundings: a data folder of its own, removed at the end, and the
// service the window signs in to.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

class BenchSandbox {
public:
    // Makes /tmp/<name>.XXXXXX and points the window's data folder at it.
    explicit BenchSandbox(const std::string& name) {
        std::string pattern = "/tmp/" + name + ".XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        m_folder = pattern;
        setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
    }
    ~BenchSandbox() {
        std::error_code ignored;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
    }
    BenchSandbox(const BenchSandbox&) = delete;
    BenchSandbox& operator=(const BenchSandbox&) = delete;

    bool ok() const { return !m_folder.empty(); }
    const std::string& folder() const { return m_folder; }

    // The service the window talks to, and the certificate it trusts for it.
    static void UseService(const std::string& baseUrl, const std::string& caFile) {
        setenv("SKYDESK_SERVICE_URL", baseUrl.c_str(), 1);
        setenv("SKYDESK_CA_BUNDLE", caFile.c_str(), 1);
    }

private:
    std::string m_folder;
};

}  // namespace bench
