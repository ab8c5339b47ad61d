#pragma once

#include <cstdlib>
#include <string>

namespace Tessra::Testing {

// The AddressSanitizer options of this run with `option` added, for a program the test starts in a
// way the sanitizer's defaults do not take (under ptrace, after a preloaded library). Without the
// sanitizer the variable is read by nobody.
inline std::string addressSanitizerOptionsWith(char const* const option) {
    char const* const current = std::getenv("ASAN_OPTIONS");
    return (current == nullptr ? std::string() : std::string(current) + " ") + option;
}

} // namespace Tessra::Testing
