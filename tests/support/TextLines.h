#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace Tessra::Testing {

// The lines of a text without their line breaks; a last line without a break counts too.
inline std::vector<std::string> linesOf(std::string const& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace Tessra::Testing
