#include "renderer/gi/irradianceCache/IcFillSurvey.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace Tessra {
namespace {

// A round of paths 100 to 169 in chunks of 16 (the last one 6 paths), chunks numbered from 7.
constexpr FillRound ROUND{100, 170, 16, 7};

// The tracer's chunks of the round, in the order it hands them out: the round cut from its first
// path, as ParticleTracer::trace(first, last, chunkPaths) cuts it.
std::vector<std::pair<std::int64_t, std::int64_t>> tracedChunks(IcFillSurvey const& survey) {
    std::vector<std::pair<std::int64_t, std::int64_t>> chunks;
    for (std::int64_t first = ROUND.first; first < ROUND.last; first += ROUND.chunkPaths) {
        auto const paths = survey.chunkOrder(first, std::min(first + ROUND.chunkPaths, ROUND.last));
        chunks.emplace_back(paths.front(), paths.back() + 1);
    }
    return chunks;
}

using Chunks = std::vector<std::pair<std::int64_t, std::int64_t>>;

// While surveying, the tracer's chunks are traced as they come. Afterwards the chunks with the
// most misses come first, ties in path order, each whole, the short last chunk too: every path
// of the round once.
TEST(IcFillSurveyTest, ChunksWithMoreMissesComeFirstAndEveryPathOnce) {
    Chunks const inOrder{{100, 116}, {116, 132}, {132, 148}, {148, 164}, {164, 170}};
    struct Case {
        std::vector<int> misses;
        Chunks expected;
    };
    Case const cases[] = {
        {{0, 0, 0, 0, 0}, inOrder},
        {{0, 3, 0, 5, 3}, {{148, 164}, {116, 132}, {164, 170}, {100, 116}, {132, 148}}},
        {{0, 0, 0, 0, 9}, {{164, 170}, {100, 116}, {116, 132}, {132, 148}, {148, 164}}},
    };
    IcFillSurvey survey;
    for (Case const& c : cases) {
        survey.begin(ROUND);
        EXPECT_TRUE(survey.surveying());
        EXPECT_EQ(tracedChunks(survey), inOrder);
        for (std::size_t chunk = 0; chunk < c.misses.size(); ++chunk) {
            for (int m = 0; m < c.misses[chunk]; ++m) {
                survey.missed(ROUND.firstChunk + std::int64_t(chunk));
            }
        }
        survey.arrange();
        EXPECT_FALSE(survey.surveying());
        EXPECT_EQ(tracedChunks(survey), c.expected);
    }
}

// A new round forgets the last one's starts and misses.
TEST(IcFillSurveyTest, BeginForgetsTheLastRound) {
    IcFillSurvey survey;
    survey.begin(ROUND);
    survey.start(169).drawn = true;
    survey.missed(ROUND.firstChunk + 4);
    survey.begin(ROUND);
    EXPECT_FALSE(survey.start(169).drawn);
    survey.arrange();
    EXPECT_EQ(survey.chunkOrder(100, 116).front(), 100);
}

} // namespace
} // namespace Tessra
