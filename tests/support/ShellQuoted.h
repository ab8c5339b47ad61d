#pragma once

#include <string>

namespace Tessra::Testing {

// The text as one word of a POSIX shell's command line, whatever it holds: in single quotes, each
// single quote of its own written as '\''.
inline std::string shellQuoted(std::string const& text) {
    std::string quoted = "'";
    for (char const c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace Tessra::Testing
