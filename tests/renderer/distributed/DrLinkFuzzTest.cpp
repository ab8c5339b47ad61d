#include "tests/fuzz/Harnesses.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/FuzzHarness.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// What a master reads from a slave server, a slave core from its server, and both sides of a search
// from a datagram.
TEST(DrLinkFuzzTest, MasterCorpusReadsCleanly) {
    Testing::replayCorpus("DrMaster", Fuzzing::DrMaster::read);
}

TEST(DrLinkFuzzTest, SlaveCoreCorpusReadsCleanly) {
    Testing::replayCorpus("DrSlaveCore", Fuzzing::DrSlaveCore::read);
}

TEST(DrLinkFuzzTest, DiscoveryCorpusReadsCleanly) {
    Testing::replayCorpus("Discovery", Fuzzing::Discovery::read);
}

} // namespace
} // namespace Tessra
