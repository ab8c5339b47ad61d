#include "tests/base/image/HdrTestFile.h"
#include "tests/fuzz/Harnesses.h"
#include "tests/support/FuzzHarness.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Tessra {
namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

using Testing::HdrBytes;

// A small picture that takes every path of the reader: header settings, a run-length scan line with
// runs, literals and an empty literal, and a flat scan line with old-style repeats.
std::string validPicture() {
    HdrBytes file;
    file.text("#?RADIANCE\n# comment\nFORMAT=32-bit_rle_rgbe\nGAMMA=2.2\nEXPOSURE=2\n\n-Y 2 +X 4\n");
    file.bytes({2, 2, 0, 4, 128 + 4, 10, 4, 1, 2, 3, 4, 0, 2, 5, 6, 128 + 2, 7, 128 + 4, 130});
    file.bytes({40, 50, 60, 129, 1, 1, 1, 1, 9, 8, 7, 131, 1, 1, 1, 1});
    return file.str();
}

TEST(HdrFuzzTest, DamagedPicturesFailCleanly) {
    std::string const valid = validPicture();
    ASSERT_EQ(Testing::decodeHdr(valid).info.width, 4);
    std::vector<std::uint8_t> const bytes(valid.begin(), valid.end());
    Testing::fuzzReader(bytes, Fuzzing::Hdr::read);
}

TEST(HdrFuzzTest, CorpusReadsCleanly) {
    Testing::replayCorpus("Hdr", Fuzzing::Hdr::read);
}

} // namespace
} // namespace Tessra
