#include "base/common/Exception.h"
#include "base/image/Image.h"
#include "tests/base/image/ImageFiles.h"
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/ImageDecoding.h"
#include "tests/support/FuzzHarness.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

// Damaged headers ask for absurd amounts of memory; under AddressSanitizer such a request must
// fail like it does without it, not end the program.
extern "C" char const* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace Tessra {
namespace {

using Testing::Bytes;

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

// Decodes damaged copies of a valid file: each either decodes or throws Exception. A decoded
// picture must hold exactly its descriptor's pixels, every one of which is read.
void fuzzDecoder(Bytes const& valid, ImageFormat const format) {
    ASSERT_NO_THROW(Testing::decode(valid, format));
    long long const fed =
        Testing::fuzzReader(valid, [format](Testing::FuzzInput const input) { Fuzzing::decodeImage(input, format); });
    EXPECT_GT(fed, 0);
}

std::vector<float> ramp(int const count) {
    std::vector<float> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(float(i) / float(count));
    }
    return values;
}

TEST(ImageFuzzTest, Tga) {
    // Run-length, 32 bits, top row first, with an image id.
    Bytes tga = {3, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 3, 0, 32, 0x20, 'i', 'd', '!'};
    Bytes const packets = {0x82, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12, 0x86, 13, 14, 15, 16, 0x00, 1, 1, 1, 1};
    tga.insert(tga.end(), packets.begin(), packets.end());
    fuzzDecoder(tga, ImageFormat::TGA);
}

TEST(ImageFuzzTest, Exr) {
    std::vector<float> const values = ramp(8 * 8);
    fuzzDecoder(Testing::makeExr({.width = 8, .height = 8, .originX = 2, .originY = -1},
                                 {{"R", values}, {"G", values}, {"B", values}, {"A", values}}),
                ImageFormat::EXR);
}

TEST(ImageFuzzTest, Tiff) {
    std::vector<std::uint16_t> samples;
    for (int i = 0; i < 6 * 5 * 3; ++i) {
        samples.push_back(std::uint16_t(i * 700));
    }
    fuzzDecoder(Testing::makeTiff({.width = 6, .height = 5, .bits = 16}, samples), ImageFormat::TIFF);
    for (std::uint16_t& sample : samples) {
        sample &= 0xFF;
    }
    fuzzDecoder(Testing::makeTiff({.width = 6, .height = 5}, samples), ImageFormat::TIFF);
}

TEST(ImageFuzzTest, Png) {
    std::vector<std::uint8_t> rgb, alpha;
    for (int i = 0; i < 6 * 6; ++i) {
        rgb.insert(rgb.end(), {std::uint8_t(i * 7), std::uint8_t(i), std::uint8_t(255 - i)});
        alpha.push_back(std::uint8_t(i * 5));
    }
    fuzzDecoder(Testing::makeWxImage(6, 6, rgb, alpha, wxBITMAP_TYPE_PNG), ImageFormat::PNG);
}

TEST(ImageFuzzTest, CorpusOfOtherFormatsReadsCleanly) {
    Testing::replayCorpus("Image", Fuzzing::Image::read);
}

TEST(ImageFuzzTest, CorpusOfTiffReadsCleanly) {
    Testing::replayCorpus("Tiff", Fuzzing::Tiff::read);
}

} // namespace
} // namespace Tessra
