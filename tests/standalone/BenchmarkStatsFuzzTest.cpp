#include "tests/fuzz/Harnesses.h"
#include "tests/support/FuzzHarness.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

// The render reports a benchmark reads its figures back from.
TEST(BenchmarkStatsFuzzTest, CorpusReadsCleanly) {
    Testing::replayCorpus("BenchmarkStats", Fuzzing::BenchmarkStats::read);
}

} // namespace
} // namespace Tessra
