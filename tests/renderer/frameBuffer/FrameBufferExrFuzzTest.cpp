#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/MasterFrameBuffer.h"
#include "tests/renderer/frameBuffer/FrameBufferExrFixture.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/FuzzHarness.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

class FrameBufferExrFuzzTest : public FrameBufferExrFixture {};

// A damaged dump either merges into the master's frame buffer or leaves it as it was (the harness
// checks); the valid dump is of the master's layout, so that damage that leaves it whole merges.
TEST_F(FrameBufferExrFuzzTest, DamagedDumpsMergeOrChangeNothing) {
    Fuzzing::MasterFrameBuffer source;
    fill(source.frameBuffer);
    ExrBytes const valid = dump(source.frameBuffer, Bucket(Pixel(1, 2), Pixel(11, 7)), {10, 20, 30, 40, false});
    long long merged = 0;
    Testing::fuzzReader(FuzzInput(valid.data(), std::size_t(valid.size())),
                        [&](FuzzInput const input) { merged += Fuzzing::FrameBufferExr::read(input) ? 1 : 0; });
    EXPECT_GT(merged, 0);
}

TEST(FrameBufferExrCorpusTest, CorpusMergesCleanly) {
    Testing::replayCorpus("FrameBufferExr", Fuzzing::FrameBufferExr::read);
}

} // namespace
