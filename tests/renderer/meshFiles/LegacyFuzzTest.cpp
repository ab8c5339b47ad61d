#include "tests/renderer/meshFiles/LegacyReaderFixture.h"
#include "tests/support/FuzzHarness.h"

#include <gtest/gtest.h>

namespace Tessra::Io::Testing {
namespace {

using Tessra::Testing::FuzzInput;
using Tessra::Testing::fuzzReader;

// Every index of every face the reader accepted lies inside the array it refers to.
void expectFacesInside(RecordingSnapshot const& snapshot) {
    for (Triangle const& face : snapshot.faces) {
        for (int k = 0; k < 3; ++k) {
            ASSERT_GE(face.vertexIndices.staticValue()[k], 0);
            ASSERT_LT(std::size_t(face.vertexIndices.staticValue()[k]), snapshot.vertices.size());
            ASSERT_GE(face.normalIndices.staticValue()[k], 0);
            ASSERT_LT(std::size_t(face.normalIndices.staticValue()[k]), snapshot.normals.size());
        }
        for (int c = 0; c < face.mapCoordIndices.size(); ++c) {
            std::size_t const coordinates = std::size_t(c) < snapshot.channels.size() ? snapshot.channels[c].size() : 0;
            for (int k = 0; k < 3; ++k) {
                std::uint32_t const index = face.mapCoordIndices[c][k];
                ASSERT_TRUE(index == Triangle::NO_MAP_INDEX || index < coordinates);
            }
        }
    }
}

class LegacyFuzzTest : public ::testing::TestWithParam<LegacyFormat> {};

TEST_P(LegacyFuzzTest, DamagedFilesNeverCrashAndAcceptedFacesStayInside) {
    std::string const valid = legacyQuadFile(GetParam());
    long long accepted = 0;
    long long const fed = fuzzReader(FuzzInput(reinterpret_cast<std::uint8_t const*>(valid.data()), valid.size()),
                                     [&](FuzzInput const input) {
                                         std::string const bytes(input.begin(), input.end());
                                         AutoPtr<Abstract::MeshFile> const reader = legacyReader(GetParam(), bytes);
                                         RecordingSnapshot snapshot;
                                         if (reader->getAnimationSnapshot(0, snapshot)) {
                                             ++accepted;
                                             expectFacesInside(snapshot);
                                         }
                                         reader->getAnimationSnapshotBBox(0);
                                     });
    EXPECT_GT(fed, std::int64_t(valid.size()));
    RecordProperty("accepted", std::to_string(accepted));
}

// Damage inside the compressed layout, where the inflated bytes reach the layout reader.
TEST(LegacyZipLayoutFuzzTest, DamagedLayoutsNeverCrash) {
    std::string const valid = tmeshBytes(legacyQuad());
    fuzzReader(FuzzInput(reinterpret_cast<std::uint8_t const*>(valid.data()), valid.size()), [](FuzzInput const input) {
        AutoPtr<Abstract::MeshFile> const reader =
            legacyReader(LegacyFormat::TZMESH, zlibCompress(std::string(input.begin(), input.end())));
        RecordingSnapshot snapshot;
        if (reader->getAnimationSnapshot(0, snapshot)) {
            expectFacesInside(snapshot);
        }
        reader->getAnimationSnapshotBBox(0);
    });
}

INSTANTIATE_TEST_SUITE_P(Formats, LegacyFuzzTest,
                         ::testing::Values(LegacyFormat::OBJ, LegacyFormat::TBIN, LegacyFormat::TMESH, LegacyFormat::TZMESH),
                         [](::testing::TestParamInfo<LegacyFormat> const& info) {
                             std::string name = fileName(info.param);
                             return name.substr(name.find('.') + 1);
                         });

} // namespace
} // namespace Tessra::Io::Testing
