// Writes numbered lines through the debugger output from several threads, then ends the process
// the way its argument asks: "return" from main, or "exit" called on another thread.
//
//     debugoutput_child <threads> <lines per thread> return|exit

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/debugoutput.h"

namespace {

void WriteLines(int thread, int lines) {
    for (int i = 0; i < lines; ++i) {
        platform::OutputDebugString("thread " + std::to_string(thread) + " line " + std::to_string(i) + "\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int threads = std::atoi(argv[1]);
    const int lines = std::atoi(argv[2]);
    const std::string end = argv[3];
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) writers.emplace_back(WriteLines, t, lines);
    for (std::thread& writer : writers) writer.join();
    if (end == "exit") {
        // exit() on another thread while this one still waits for it: the texts left are written
        // on the way out all the same.
        std::thread([] { std::exit(0); }).join();
    }
    return 0;
}
