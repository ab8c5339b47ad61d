/*
 * Feeds damaged and stored inputs to the readers of the legacy mesh formats and expects them to
 * accept or reject each one without crashing. A valid quad file is the seed: fuzzReader derives
 * inputs from it and hands each to a callback that calls the harness's reader. The corpus tests
 * replay stored inputs through the same kind of harness.
 */
#include "tests/fuzz/Harnesses.h"
#include "tests/fuzz/harnesses/MeshReading.h"
#include "tests/renderer/meshFiles/LegacyReaderFixture.h"
#include "tests/support/FuzzHarness.h"

#include <gtest/gtest.h>

namespace Tessra::Io::Testing {
namespace {

using Tessra::Testing::FuzzInput;
using Tessra::Testing::fuzzReader;

class LegacyFuzzTest : public ::testing::TestWithParam<LegacyFormat> {};

// Every face the reader accepts indexes inside the arrays it delivered (the harness checks).
TEST_P(LegacyFuzzTest, DamagedFilesNeverCrashAndAcceptedFacesStayInside) {
    std::string const valid = legacyQuadFile(GetParam());
    long long accepted = 0;
    long long const fed = fuzzReader(
        FuzzInput(reinterpret_cast<std::uint8_t const*>(valid.data()), valid.size()), [&](FuzzInput const input) {
            // The callback adds up what the harness returns for each input, under a file name that
            // tells it the format.
            accepted += Fuzzing::readMeshFile(fileName(GetParam()), std::string(input.begin(), input.end()));
        });
    // Guards against a run that passes because hardly anything was fed: there must be more inputs
    // than the valid file has bytes.
    EXPECT_GT(fed, std::int64_t(valid.size()));
    // Only recorded, not asserted, since rejecting a damaged file is a correct outcome too.
    RecordProperty("accepted", std::to_string(accepted));
}

// Damage inside the compressed layout, where the inflated bytes reach the layout reader.
TEST(LegacyZipLayoutFuzzTest, DamagedLayoutsNeverCrash) {
    std::string const valid = tmeshBytes(legacyQuad());
    fuzzReader(FuzzInput(reinterpret_cast<std::uint8_t const*>(valid.data()), valid.size()), [](FuzzInput const input) {
        // The damage is done first and the compression after it, so the zlib stream itself is
        // intact. Damage to the compressed bytes would mostly end in the inflater, whose checksum
        // rejects it.
        Fuzzing::readMeshFile(fileName(LegacyFormat::TZMESH), zlibCompress(std::string(input.begin(), input.end())));
    });
}

TEST(LegacyCorpusTest, CorpusOfBinaryFormatsReadsCleanly) {
    Tessra::Testing::replayCorpus("LegacyMesh", Fuzzing::LegacyMesh::read);
}

TEST(LegacyCorpusTest, CorpusOfObjReadsCleanly) {
    Tessra::Testing::replayCorpus("Obj", Fuzzing::Obj::read);
}

INSTANTIATE_TEST_SUITE_P(Formats, LegacyFuzzTest,
                         ::testing::Values(LegacyFormat::OBJ, LegacyFormat::TBIN, LegacyFormat::TMESH, LegacyFormat::TZMESH),
                         [](::testing::TestParamInfo<LegacyFormat> const& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names and they must be unique, so the part after the first dot is
                             // used: a file name ending in .obj gives obj.
                             std::string name = fileName(info.param);
                             return name.substr(name.find('.') + 1);
                         });

} // namespace
} // namespace Tessra::Io::Testing
