/*
 * Replays the ServicesConfig corpus through its fuzz harness reader as an ordinary unit test.
 */
#include "tests/fuzz/Harnesses.h"
#include "tests/support/FuzzHarness.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

TEST(ServicesConfigFuzzTest, CorpusReadsCleanly) {
    Testing::replayCorpus("ServicesConfig", Fuzzing::ServicesConfig::read);
}

} // namespace
} // namespace Tessra
