#pragma once
// Command lines by the original platform's rules. A command line is one text; the programs write
// and read it so, and we never hand one to a shell: SplitCommandLine turns it into the argv that
// posix_spawn gets.
//
// Splitting (the rules of CommandLineToArgvW and the C runtime):
//   - blanks and tabs separate arguments outside double quotes;
//   - argv[0] (the program) ends at the first blank or tab, or, when it starts with a double quote,
//     at the next double quote; backslashes in it are plain characters;
//   - elsewhere, 2n backslashes before a double quote give n backslashes and the quote opens or
//     closes a quoted part; 2n+1 backslashes before a double quote give n backslashes and a literal
//     quote; backslashes not before a double quote are plain characters;
//   - inside a quoted part, two double quotes give one literal double quote.
// An empty or all-blank command line gives no arguments.
//
// Writing (QuoteArgument, what the viewer launcher does): an argument that is empty or holds a
// blank, a tab or a double quote is enclosed in double quotes, with a backslash before each double
// quote inside it and the backslashes that precede a double quote or the closing quote doubled;
// any other argument is written unchanged. SplitCommandLine(JoinCommandLine(v)) == v for every v
// whose program name holds no double quote.

#include <string>
#include <string_view>
#include <vector>

namespace win {

std::vector<std::wstring> SplitCommandLine(std::wstring_view commandLine);
std::vector<std::string> SplitCommandLine(std::string_view commandLineUtf8);

std::wstring QuoteArgument(std::wstring_view argument);
std::string QuoteArgument(std::string_view argument);

// argv[0] quoted by the program-name rule (in quotes when empty or holding a blank or tab), the
// others by QuoteArgument, joined by one blank.
std::wstring JoinCommandLine(const std::vector<std::wstring>& argv);
std::string JoinCommandLine(const std::vector<std::string>& argv);

}  // namespace win
