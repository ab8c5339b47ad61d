// The render report that the benchmark reads its figures back from once the render has written it.
#include "standalone/BenchmarkStats.h"
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/InputFile.h"

namespace Tessra::Fuzzing::BenchmarkStats {

bool read(Input const input) {
    Tessra::BenchmarkStats const stats(inputFile(input, "report.xml"));
    return stats.passes != 0;
}

} // namespace Tessra::Fuzzing::BenchmarkStats
