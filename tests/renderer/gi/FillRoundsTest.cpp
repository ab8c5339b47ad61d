#include "renderer/gi/FillRounds.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace Tessra {
namespace {

// 4 chunks a round, 2 paths a chunk at first and at most 16; a round aims at 8 records or a
// quarter of those held.
constexpr FillPlan PLAN{4, 2, 16, 8, 4};

// Rounds cover the paths once, in order and without gaps, and number their chunks on without gaps,
// whatever the records the rounds report; every path's chunk lies in its round.
TEST(FillRoundsTest, RoundsCoverEveryPathOnceAndNumberTheirChunksOn) {
    struct Case {
        std::int64_t paths;
        std::int64_t made;
    };
    for (Case const c : {Case{1, 0}, Case{7, 0}, Case{1000, 0}, Case{1000, 3}, Case{1000, 100}, Case{333, 8}}) {
        FillRounds rounds(c.paths, PLAN);
        FillRound round;
        std::int64_t next = 0;
        std::int64_t nextChunk = 0;
        std::int64_t held = 0;
        while (rounds.next(round)) {
            ASSERT_EQ(round.first, next) << c.paths;
            ASSERT_GT(round.last, round.first);
            ASSERT_LE(round.last - round.first, PLAN.roundChunks * round.chunkPaths);
            EXPECT_EQ(round.firstChunk, nextChunk);
            EXPECT_EQ(round.chunkOf(round.first), nextChunk);
            std::int64_t const lastChunk = round.chunkOf(round.last - 1);
            EXPECT_LT(lastChunk - round.firstChunk, PLAN.roundChunks);
            next = round.last;
            nextChunk = lastChunk + 1;
            held += c.made;
            rounds.recorded(c.made, held);
        }
        EXPECT_EQ(next, c.paths);
    }
}

// The chunks' length follows the records a round made against its aim (8 records, or a quarter of
// the records held): it halves at most, doubles at most, and stays within 1 and the longest chunk.
TEST(FillRoundsTest, ChunksGrowWhileRecordsAreRareAndShrinkWhileTheyAreMany) {
    struct Round {
        std::int64_t chunkPaths;
        std::int64_t made;
        std::int64_t held;
    };
    struct Case {
        char const* what;
        std::vector<Round> rounds;
    };
    Case const cases[] = {
        {"no records: doubles up to the longest", {{2, 0, 0}, {4, 0, 0}, {8, 0, 0}, {16, 0, 0}, {16, 0, 0}}},
        {"on aim: stays", {{2, 8, 8}, {2, 8, 16}, {2, 0, 16}}},
        {"half the aim: doubles", {{2, 4, 4}, {4, 4, 8}, {8, 0, 8}}},
        {"a quarter of the aim: doubles no more", {{2, 2, 2}, {4, 0, 2}}},
        {"far too many: halves down to 1", {{2, 0, 0}, {4, 64, 64}, {2, 64, 128}, {1, 64, 192}, {1, 0, 192}}},
        // Aims of 100, 112 and 212 records.
        {"the aim grows with the records held", {{2, 0, 0}, {4, 0, 0}, {8, 16, 400}, {16, 50, 450}, {16, 400, 850}, {8, 0, 850}}},
    };
    for (Case const& c : cases) {
        FillRounds rounds(std::numeric_limits<std::int64_t>::max(), PLAN);
        FillRound round;
        for (std::size_t i = 0; i < c.rounds.size(); ++i) {
            ASSERT_TRUE(rounds.next(round));
            EXPECT_EQ(round.chunkPaths, c.rounds[i].chunkPaths) << c.what << ", round " << i;
            rounds.recorded(c.rounds[i].made, c.rounds[i].held);
        }
    }
}

// A fill without a path count (0) runs round after round; a plan of zeros still gives rounds of
// one chunk of one path.
TEST(FillRoundsTest, AFillWithoutEndAndAPlanOfZerosStillMakeRounds) {
    FillRounds endless(0, PLAN);
    FillRound round;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(endless.next(round));
        endless.recorded(0, 0);
    }
    EXPECT_EQ(round.chunkPaths, PLAN.maxChunkPaths);

    FillRounds zeros(3, FillPlan{0, 0, 0, 0, 0});
    std::int64_t count = 0;
    while (zeros.next(round)) {
        EXPECT_EQ(round.last - round.first, 1);
        zeros.recorded(5, 5);
        ++count;
    }
    EXPECT_EQ(count, 3);
}

} // namespace
} // namespace Tessra
