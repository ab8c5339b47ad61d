#pragma once

#include "base/string/String.h"

#include <span>

namespace Tessra::Io::Detail {

// Reads the values of one line of OBJ text the way the C library's scanf reads a format: a blank
// in the format matches any run of blanks (also none), "%f" and "%d" skip blanks and read the
// longest float or decimal int that starts there, every other character matches itself. Numbers
// are read in the "C" format. The floats and ints are stored in order into the given targets,
// which must have room for every conversion of the format. Returns the number of values read
// before the first mismatch; an int outside the range of int ends the scan.
int scanObjLine(String const& line, char const* format, std::span<float> floats, std::span<int> ints = {});

} // namespace Tessra::Io::Detail
