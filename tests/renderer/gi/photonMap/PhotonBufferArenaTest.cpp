#include "renderer/gi/photonMap/PhotonBufferArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

using namespace Tessra;

// Buffers cut from the arena by several workers at once, of a piece's size and larger than a
// block, are aligned for photons, never overlap and keep what was written into them.
TEST(PhotonBufferArenaTest, WorkersGetSeparateAlignedBuffers) {
    constexpr int WORKERS = 4;
    constexpr int BUFFERS = 40;
    constexpr std::size_t PIECE = 10000;
    // More photons than a block of the arena holds.
    constexpr std::size_t LARGE = 600000;
    PhotonBufferArena arena;
    std::vector<std::vector<std::pair<Particle*, std::size_t>>> taken(WORKERS);
    std::vector<std::thread> workers;
    for (int w = 0; w < WORKERS; ++w) {
        workers.emplace_back([&, w] {
            for (int b = 0; b < BUFFERS; ++b) {
                std::size_t const count = b == BUFFERS / 2 ? LARGE : PIECE;
                Particle* const photons = arena.allocate(count);
                for (std::size_t i = 0; i < count; ++i) {
                    photons[i].position = Pos(float(w), float(b), float(i));
                }
                taken[std::size_t(w)].emplace_back(photons, count);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
    for (int w = 0; w < WORKERS; ++w) {
        for (int b = 0; b < BUFFERS; ++b) {
            auto const [photons, count] = taken[std::size_t(w)][std::size_t(b)];
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(photons) % alignof(Particle), 0u);
            EXPECT_EQ(photons[count - 1].position.x, float(w));
            EXPECT_EQ(photons[count - 1].position.y, float(b));
            EXPECT_EQ(photons[count - 1].position.z, float(count - 1));
            auto const begin = reinterpret_cast<std::uintptr_t>(photons);
            ranges.emplace_back(begin, begin + count * sizeof(Particle));
        }
    }
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        EXPECT_LE(ranges[i - 1].second, ranges[i].first) << i;
    }
}

// A buffer with the arena's allocator takes its memory there; one without an arena (an empty
// buffer's) uses the heap, and a buffer moved into it brings its arena along.
TEST(PhotonBufferArenaTest, BuffersCarryTheirArena) {
    PhotonBufferArena arena;
    PhotonBuffer fromArena{PhotonBufferAllocator(&arena)};
    fromArena.reserve(100);
    fromArena.push_back(Particle());
    PhotonBuffer target;
    target.reserve(10);
    EXPECT_EQ(target.get_allocator().arena, nullptr);
    target = std::move(fromArena);
    EXPECT_EQ(target.get_allocator().arena, &arena);
    EXPECT_EQ(target.size(), 1u);
    EXPECT_EQ(target.capacity(), 100u);
}
