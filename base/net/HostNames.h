#pragma once

#include "base/string/String.h"

#include <cstdint>
#include <vector>

namespace Tessra {

// The host names of IPv4 addresses (host byte order) from the system's resolver, all looked up at
// once and waited for at most `boundMilliseconds` in all: an address whose name the resolver does
// not give by then, or has none for, stands for itself ("a.b.c.d"). Lookups still running go on
// in the background and their answers are dropped. Any thread.
std::vector<String> hostNamesOf(std::vector<std::uint32_t> const& addresses, int boundMilliseconds);

} // namespace Tessra
