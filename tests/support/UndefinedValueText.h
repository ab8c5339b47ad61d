#pragma once

#include <string>

namespace Tessra::Testing {

// Whether `text` is what the logger's number stream writes for an undefined floating-point value
// (0 / 0): "nan", or "-nan" for the undefined value that x86 processors make, whose sign bit is set.
inline bool isUndefinedValueText(std::string const& text) {
    return text == "nan" || text == "-nan";
}

} // namespace Tessra::Testing
