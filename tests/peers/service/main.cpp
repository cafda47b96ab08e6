// testservice: the local HTTPS test service as a process, for the demo and for tests that need
// it in another process.
//   testservice [--host H] [--port N] [--upload-port N] [--certificate localhost|wronghost|untrusted]
//               [--demo [--device-ports P1,P2,...]] [--catalogue APPS] [--keep-alive REQUESTS]
// Prints "ready <port> <upload port>" on stdout once both listeners are bound, then serves until
// SIGINT or SIGTERM. --device-ports gives the demo devices' play ports, in list order.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/peers/service/cataloguecalls.h"
#include "tests/peers/service/demoseed.h"
#include "tests/peers/service/testservice.h"

namespace {

int Usage() {
    std::fputs(
        "usage: testservice [--host H] [--port N] [--upload-port N] "
        "[--certificate localhost|wronghost|untrusted] [--demo [--device-ports P1,P2,...]]\n"
        "               [--catalogue APPS] [--keep-alive REQUESTS]\n",
        stderr);
    return 2;
}

// "P1,P2,...": ports 1 to 65535; false on anything else.
bool ParsePorts(const std::string& text, std::vector<int>& ports) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(start, comma - start);
        if (item.empty() || item.size() > 5 || item.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int port = std::atoi(item.c_str());
        if (port < 1 || port > 65535) return false;
        ports.push_back(port);
        start = comma + 1;
    }
    return true;
}

// The folder of the running program.
std::string ProgramFolder() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
    testservice::Options options;
    bool demo = false;
    std::vector<int> devicePorts;
    int catalogueApps = -1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--demo") {
            demo = true;
        } else if (arg == "--device-ports" && hasValue) {
            if (!ParsePorts(argv[++i], devicePorts)) return Usage();
        } else if (arg == "--catalogue" && hasValue) {
            catalogueApps = std::atoi(argv[++i]);
            if (catalogueApps < 0) return Usage();
        } else if (arg == "--keep-alive" && hasValue) {
            options.keepAliveRequests = std::atoi(argv[++i]);
            if (options.keepAliveRequests < 1) return Usage();
        } else if (arg == "--host" && hasValue) {
            options.host = argv[++i];
        } else if (arg == "--port" && hasValue) {
            options.port = std::atoi(argv[++i]);
        } else if (arg == "--upload-port" && hasValue) {
            options.uploadPort = std::atoi(argv[++i]);
        } else if (arg == "--certificate" && hasValue) {
            std::string name = argv[++i];
            if (name == "localhost") {
                options.certificate = testservice::Certificate::Localhost;
            } else if (name == "wronghost") {
                options.certificate = testservice::Certificate::WrongHost;
            } else if (name == "untrusted") {
                options.certificate = testservice::Certificate::Untrusted;
            } else {
                return Usage();
            }
        } else {
            return Usage();
        }
    }
    if (options.host != "127.0.0.1" && options.host != "::1" && options.host != "localhost") {
        std::fputs("testservice: listens on loopback only\n", stderr);
        return 2;
    }

    // Block the stop signals before any thread starts, so that only sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    testservice::TestService service(options);
    // The demo's app icons lie in "demoicons" beside the program.
    if (demo && !testservice::SeedDemo(service, devicePorts, ProgramFolder() + "/demoicons")) return 1;
    if (catalogueApps >= 0)
        testservice::InstallCatalogueCalls(service, testservice::DefaultCatalogue(catalogueApps));
    if (!service.start()) return 1;
    std::printf("ready %d %d\n", service.port(), service.uploadPort());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    service.stop();
    return 0;
}
