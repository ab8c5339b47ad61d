#include "renderer/renderers/ChunkedWork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using namespace Tessra;

// Claimed one after another, the chunks follow each other without gap or overlap up to the total,
// then come back empty. Fixed chunks keep their size to the last one; with tail workers the
// chunks shrink to 1 / (2 workers) of what is left near the end, never below the floor (or the
// rest, when less is left), and never above the chunk size.
TEST(ChunkedWorkTest, ChunksCoverTheRunInOrder) {
    struct Case {
        std::int64_t total;
        std::int64_t chunk;
        std::int64_t tailWorkers;
    };
    Case const cases[] = {{0, 10, 0}, {25, 10, 0}, {30, 10, 0}, {5000, 2000, 0},
                          {0, 10, 4}, {5000, 2000, 4}, {1234, 500, 1}, {50, 2000, 8}};
    for (Case const& c : cases) {
        ChunkedWork work(c.total, c.chunk, c.tailWorkers);
        std::int64_t expected = 0;
        for (WorkChunk chunk = work.claim(); !chunk.empty(); chunk = work.claim()) {
            ASSERT_EQ(chunk.first, expected) << c.total << " " << c.chunk << " " << c.tailWorkers;
            std::int64_t const size = chunk.last - chunk.first;
            std::int64_t const left = c.total - chunk.first;
            EXPECT_LE(size, c.chunk);
            if (c.tailWorkers == 0) {
                EXPECT_EQ(size, std::min(c.chunk, left));
            } else {
                EXPECT_GE(size, std::min(ChunkedWork::MIN_TAIL_CHUNK, left));
                EXPECT_LE(size, std::max(left / (2 * c.tailWorkers), std::min(ChunkedWork::MIN_TAIL_CHUNK, left)));
            }
            expected = chunk.last;
        }
        EXPECT_EQ(expected, c.total) << c.total << " " << c.chunk << " " << c.tailWorkers;
        EXPECT_TRUE(work.claim().empty());
    }
}

// Workers that claim at once get every item exactly once.
TEST(ChunkedWorkTest, ConcurrentClaimsHandOutEveryItemOnce) {
    constexpr std::int64_t TOTAL = 200000;
    constexpr int THREADS = 6;
    for (std::int64_t const tailWorkers : {std::int64_t(0), std::int64_t(THREADS)}) {
        ChunkedWork work(TOTAL, 700, tailWorkers);
        std::vector<std::atomic<int>> counts(TOTAL);
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&] {
                for (WorkChunk chunk = work.claim(); !chunk.empty(); chunk = work.claim()) {
                    for (std::int64_t i = chunk.first; i < chunk.last; ++i) {
                        counts[std::size_t(i)].fetch_add(1);
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](std::atomic<int> const& n) { return n.load() == 1; }))
            << tailWorkers;
    }
}
