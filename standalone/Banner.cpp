/*
 * Writes one fixed line and flushes it at once.
 */
#include "standalone/Banner.h"

namespace Tessra {

void printBenchmarkBanner(std::ostream& out) {
    out << "Tessra Standalone - Special Benchmark Build" << std::endl;
}

} // namespace Tessra
