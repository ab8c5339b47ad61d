#include "tests/fuzz/Harnesses.h"
#include "tests/support/FuzzHarness.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

// What a slave server reads from a master: its handshake at the door, then its commands.
TEST(DrServerFuzzTest, CorpusReadsCleanly) {
    Testing::replayCorpus("DrServer", Fuzzing::DrServer::read);
}

} // namespace
} // namespace Tessra
