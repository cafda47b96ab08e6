// The simulated device stream server as a program, for the demo and for tests that run it as a
// separate process. Prints the port it listens on, then serves until its standard input closes.
//   devserver [--user ID] [--session ID] [--pad CODE]... [--any-session] [--direct] [--size WxH] [--high]
//   [--mono] [--print-touches]
// --pad given more than once: one server per pad code, all in this process and alike but for the
// pad code; their ports are printed one a line, in the order of the codes. A sanitizer build pays
// for each process it starts (loading the codec libraries, the leak check at its end) about what a
// device costs in a whole demo, so the demo's twelve devices share one.
// --print-touches: each touch the client sends is printed as it is received, one line
// "touch ACTION NS" with NS the CLOCK_MONOTONIC nanoseconds of its arrival, so that another process
// can time its clicks to this device.

#include <unistd.h>

#include <flatbuffers/flatbuffers.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devserver.h"
#include "realsource.h"
#include "stream/protocol.h"
#include "stream/protocol_generated.h"

namespace {

void PrintTouch(const devserver::Frame& frame) {
    if (frame.type != proto::kTypeInput || frame.subtype != proto::kTouchEvent) return;
    flatbuffers::Verifier verifier(frame.body.data(), frame.body.size());
    if (!verifier.VerifyBuffer<proto::TouchEvent>(nullptr)) return;
    const int action = flatbuffers::GetRoot<proto::TouchEvent>(frame.body.data())->action();
    char line[64];
    const int length = snprintf(line, sizeof line, "touch %d %" PRId64 "\n", action, frame.receivedNs);
    // One write per line: the reader never sees half of one.
    (void)!write(STDOUT_FILENO, line, size_t(length));
}

}  // namespace

int main(int argc, char** argv) {
    devserver::Options options;
    peers::H264Config video;
    peers::AacConfig audio;
    std::vector<std::string> pads;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--user" && hasValue)
            options.userId = argv[++i];
        else if (arg == "--session" && hasValue)
            options.sessionId = argv[++i];
        else if (arg == "--pad" && hasValue)
            pads.push_back(argv[++i]);
        else if (arg == "--any-session")
            options.anySession = true;
        else if (arg == "--direct")
            options.directMode = true;
        else if (arg == "--print-touches")
            options.onFrame = PrintTouch;
        else if (arg == "--size" && hasValue &&
                 sscanf(argv[i + 1], "%dx%d", &video.width, &video.height) == 2)
            ++i;
        else {
            fprintf(stderr,
                    "usage: devserver [--user ID] [--session ID] [--pad CODE] [--any-session] [--direct] "
                    "[--size WxH] [--high] "
                    "[--mono] [--print-touches]\n");
            return 2;
        }
    }
    if (pads.empty()) pads.push_back(options.padCode);
    std::vector<std::unique_ptr<devserver::DevServer>> servers;
    for (const std::string& pad : pads) {
        options.padCode = pad;
        servers.push_back(
            std::make_unique<devserver::DevServer>(options, devserver::MakeRealSource(video, audio)));
        if (servers.back()->Port() == 0) {
            fprintf(stderr, "devserver: cannot listen on the loopback interface\n");
            return 1;
        }
    }
    for (const auto& server : servers) printf("%u\n", server->Port());
    fflush(stdout);
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
