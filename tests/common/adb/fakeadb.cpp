// Stands in for adb in the suites: a real program that writes down how it was called and answers
// with the text the test gave it, so a test sees exactly the argument vector adb would get.
//
//   FAKE_ADB_RECORD   file that gets one line per call: the arguments after the program,
//                     separated by 0x1F
//   FAKE_ADB_<VERB>   what to print for a verb (CONNECT, DISCONNECT, DEVICES, SHELL, PULL, ...):
//                     the first argument that is not an option or the serial after "-s"
//   hold              as the only argument: stays running until it is killed (a running server)
//   FAKE_ADB_GATE     a file: once the call is written down, waits while it exists (an adb that
//                     is slow to answer), at most a minute so that a failed test leaves none behind

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "hold") == 0) {
        for (;;) pause();
    }
    if (const char* record = std::getenv("FAKE_ADB_RECORD")) {
        if (FILE* file = std::fopen(record, "a")) {
            std::string line;
            for (int i = 1; i < argc; ++i) {
                if (i > 1) line += '\x1f';
                line += argv[i];
            }
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), file);
            std::fclose(file);
        }
    }
    if (const char* gate = std::getenv("FAKE_ADB_GATE")) {
        for (int i = 0; i < 6000 && access(gate, F_OK) == 0; ++i) usleep(10000);
    }
    std::string verb;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-s") == 0) {
            ++i;
            continue;
        }
        if (argv[i][0] == '-') continue;
        verb = argv[i];
        break;
    }
    std::string name = "FAKE_ADB_";
    for (char c : verb)
        name += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (const char* answer = std::getenv(name.c_str())) std::fputs(answer, stdout);
    return 0;
}
