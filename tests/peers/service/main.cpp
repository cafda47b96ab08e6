// testservice: the local HTTPS test service as a process, for the demo and for tests that need
// it in another process.
//   testservice [--host H] [--port N] [--upload-port N] [--certificate localhost|wronghost|untrusted]
//               [--demo] [--catalogue APPS] [--keep-alive REQUESTS]
// Prints "ready <port> <upload port>" on stdout once both listeners are bound, then serves until
// SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/peers/service/cataloguecalls.h"
#include "tests/peers/service/demoseed.h"
#include "tests/peers/service/testservice.h"

namespace {

int Usage() {
    std::fputs(
        "usage: testservice [--host H] [--port N] [--upload-port N] "
        "[--certificate localhost|wronghost|untrusted] [--demo] [--catalogue APPS] [--keep-alive REQUESTS]\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    testservice::Options options;
    bool demo = false;
    int catalogueApps = -1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--demo") {
            demo = true;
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
    if (demo) testservice::SeedDemo(service);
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
