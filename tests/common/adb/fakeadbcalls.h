#pragma once
// Reading what the adb stand-in (fakeadb.cpp) wrote down: one line per call, its arguments
// after the program separated by '\x1f'.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fakeadb {

using Calls = std::vector<std::vector<std::string>>;

// The argument vectors of every call written to `record`, in order; none when there is no file.
inline Calls ReadCalls(const std::filesystem::path& record) {
    Calls calls;
    std::ifstream in(record);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> args;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\x1f')) args.push_back(field);
        calls.push_back(args);
    }
    return calls;
}

}  // namespace fakeadb
