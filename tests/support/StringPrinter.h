#pragma once

#include "base/string/String.h"

#include <ostream>

namespace Tessra {

// Readable failure output of tests: a String's code units as UTF-8 in quotes.
inline void PrintTo(String const& s, std::ostream* os) {
    *os << '\'' << String::toNative(s).cStr() << '\'';
}

} // namespace Tessra
