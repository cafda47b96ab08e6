/*
 * Splits command lines into arguments and builds them back, following the rules spelled out in the
 * header. Split, Quote and Join are templates on the string type, so the wide and the UTF-8 entry
 * points at the end share one body each. Quote undoes what Split's quoted-part and backslash rules
 * do, so that a joined line splits back into the same arguments.
 */
#include "platform/win/commandline.h"

#include "platform/base/textconv.h"

namespace win {

namespace {

template <class Char>
bool IsBlank(Char c) {
    return c == Char(' ') || c == Char('\t');
}

template <class String, class View>
std::vector<String> Split(View line) {
    using Char = typename String::value_type;
    std::vector<String> argv;
    size_t i = 0, n = line.size();
    while (i < n && IsBlank(line[i])) ++i;
    if (i == n) return argv;
    // The program name: no backslash rules.
    String program;
    if (line[i] == Char('"')) {
        ++i;
        while (i < n && line[i] != Char('"')) program += line[i++];
        // The closing quote is skipped, and the loop below then keeps reading up to a blank: `"a
        // b"c d` gives the program `a bc`.
        if (i < n) ++i;
    }
    while (i < n && !IsBlank(line[i])) program += line[i++];
    argv.push_back(std::move(program));
    for (;;) {
        while (i < n && IsBlank(line[i])) ++i;
        if (i == n) break;
        String arg;
        bool quoted = false;
        // While a quoted part is open, blanks and tabs become part of the argument instead of
        // ending it.
        while (i < n && (quoted || !IsBlank(line[i]))) {
            if (line[i] == Char('\\')) {
                size_t backslashes = 0;
                while (i < n && line[i] == Char('\\')) ++backslashes, ++i;
                if (i < n && line[i] == Char('"')) {
                    // Four backslashes before a quote give two backslashes, and the quote toggles
                    // quoting; three give one backslash and a literal quote.
                    arg.append(backslashes / 2, Char('\\'));
                    if (backslashes % 2) {
                        arg += Char('"');
                        ++i;
                    }
                    // An even count leaves the quote to the delimiter rule below.
                } else {
                    arg.append(backslashes, Char('\\'));
                }
                continue;
            }
            if (line[i] == Char('"')) {
                // Outside a quoted part, `""` toggles quoting twice and adds nothing: `a""b` gives
                // `ab`, while a lone `""` gives an empty argument, because the loop ran once.
                if (quoted && i + 1 < n && line[i + 1] == Char('"')) {
                    arg += Char('"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += line[i++];
        }
        argv.push_back(std::move(arg));
    }
    return argv;
}

template <class String, class View>
String Quote(View arg) {
    using Char = typename String::value_type;
    // An empty argument must be quoted, or splitting would drop it.
    bool needs = arg.empty();
    for (Char c : arg)
        if (IsBlank(c) || c == Char('"')) needs = true;
    if (!needs) return String(arg);
    String out(1, Char('"'));
    size_t backslashes = 0;
    for (Char c : arg) {
        if (c == Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == Char('"')) {
            // The backslashes before a quote are doubled, and one more escapes the quote itself:
            // `a\"b` is written `"a\\\"b"`.
            out.append(backslashes * 2 + 1, Char('\\'));
        } else {
            out.append(backslashes, Char('\\'));
        }
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes are doubled so the closing quote stays a delimiter: `a b\` is written
    // `"a b\\"`.
    out.append(backslashes * 2, Char('\\'));
    out += Char('"');
    return out;
}

template <class String>
String Join(const std::vector<String>& argv) {
    using Char = typename String::value_type;
    String out;
    for (size_t k = 0; k < argv.size(); ++k) {
        if (k) out += Char(' ');
        // The program name has no escape rule when it is split, so it is only enclosed in quotes
        // and its characters are never escaped.
        if (k == 0) {
            bool needs = argv[0].empty();
            for (Char c : argv[0])
                if (IsBlank(c)) needs = true;
            out += needs ? Char('"') + argv[0] + Char('"') : argv[0];
        } else {
            out += Quote<String>(std::basic_string_view<Char>(argv[k]));
        }
    }
    return out;
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
    return Split<std::wstring>(line);
}
std::vector<std::string> SplitCommandLine(std::string_view line) {
    return Split<std::string>(line);
}
std::wstring QuoteArgument(std::wstring_view arg) {
    return Quote<std::wstring>(arg);
}
std::string QuoteArgument(std::string_view arg) {
    return Quote<std::string>(arg);
}
std::wstring JoinCommandLine(const std::vector<std::wstring>& argv) {
    return Join(argv);
}
std::string JoinCommandLine(const std::vector<std::string>& argv) {
    return Join(argv);
}

}  // namespace win
