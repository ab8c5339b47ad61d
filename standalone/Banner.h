#pragma once

#include <ostream>

namespace Tessra {

// The first line the benchmark build writes to standard output.
void printBenchmarkBanner(std::ostream& out);

} // namespace Tessra
