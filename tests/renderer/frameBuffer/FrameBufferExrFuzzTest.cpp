#include "tests/renderer/frameBuffer/FrameBufferExrFixture.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/FuzzHarness.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

// The bytes of every channel and plane and the light paths of every row.
std::vector<unsigned char> contentOf(FrameBuffer const& frameBuffer) {
    std::vector<unsigned char> bytes;
    auto const append = [&](void const* data, std::size_t const size) {
        auto const* const first = static_cast<unsigned char const*>(data);
        bytes.insert(bytes.end(), first, first + size);
    };
    for (int c = 0; c < FilmProbe::channelCount(frameBuffer); ++c) {
        auto const pixels = FilmProbe::channel(frameBuffer, c);
        append(pixels.data(), sizeof(Rgb) * std::size_t(pixels.pixelCount()));
    }
    auto const alphaSums = FilmProbe::alphaSums(frameBuffer);
    append(alphaSums.data(), sizeof(float) * std::size_t(alphaSums.pixelCount()));
    auto const splats = FilmProbe::splats(frameBuffer);
    append(splats.data(), sizeof(Rgb) * std::size_t(splats.pixelCount()));
    for (int y = 0; y < frameBuffer.getImageSize().y; ++y) {
        std::int64_t const paths = frameBuffer.film().splatPaths(y);
        append(&paths, sizeof(paths));
    }
    return bytes;
}

class FrameBufferExrFuzzTest : public FrameBufferExrFixture {};

// A damaged dump from memory either merges or leaves the frame buffer as it was.
TEST_F(FrameBufferExrFuzzTest, DamagedDumpsMergeOrChangeNothing) {
    setImageSize(12, 8);
    enableSplatting();
    init({element("Albedo", "albedo")});
    fill(frameBuffer);
    ExrBytes const valid = dump(frameBuffer, Bucket(Pixel(1, 2), Pixel(11, 7)), {10, 20, 30, 40, false});
    FrameBuffer& target = fresh();
    fill(target);
    long long merged = 0;
    Testing::fuzzReader(FuzzInput(valid.data(), std::size_t(valid.size())), [&](FuzzInput const input) {
        ExrBytes bytes;
        bytes.setSize(int(input.size()));
        if (!input.empty()) {
            std::memcpy(bytes.data(), input.data(), input.size());
        }
        std::vector<unsigned char> const before = contentOf(target);
        if (target.accumulateFromExr(bytes).hasValue()) {
            ++merged;
            fill(target);
        } else {
            ASSERT_EQ(contentOf(target), before);
        }
    });
    EXPECT_GT(merged, 0);
}

} // namespace
