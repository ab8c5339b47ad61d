/*
 * Replays the "Settings" corpus through the settings reader as an ordinary test, after GoogleTest
 * has set up the settings registry and then the library as global environments.
 */
#include "tests/fuzz/Harnesses.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/FuzzHarness.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

TEST(SettingsFuzzTest, CorpusReadsCleanly) {
    Testing::replayCorpus("Settings", Fuzzing::Settings::read);
}

} // namespace
} // namespace Tessra
