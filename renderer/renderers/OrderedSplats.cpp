/*
 * Turns chunks that finish in any order into one ordered stream: a holder collects a chunk's
 * splats on its own thread, handOver parks them in a map keyed by chunk number, and a single
 * thread at a time drains that map into the film.
 */
#include "renderer/renderers/OrderedSplats.h"

#include "renderer/frameBuffer/Film.h"

#include <exception>
#include <utility>

namespace Tessra {

OrderedSplats::Holder::~Holder() {
    Splatting::tHeld = nullptr;
    // A chunk dropped here leaves a gap in the numbering, so later chunks stay in the map until
    // flush.
    if (std::uncaught_exceptions() == 0) {
        finish();
    }
}

void OrderedSplats::Holder::enter(std::int64_t const chunk) {
    finish();
    mChunk = chunk;
    Splatting::tHeld = &mSplats;
}

void OrderedSplats::Holder::finish() {
    Splatting::tHeld = nullptr;
    if (mChunk >= 0) {
        mOwner.handOver(mChunk, std::move(mSplats), mPaths);
        // A moved-from vector has unspecified contents; clearing makes it reusable.
        mSplats.clear();
        mChunk = -1;
        mPaths = 0;
    }
}

void OrderedSplats::handOver(std::int64_t const chunk, std::vector<Splatting::Splat>&& splats,
                             std::int64_t const paths) {
    {
        std::lock_guard<std::mutex> const lock(mMutex);
        mWaiting.emplace(chunk, Chunk{std::move(splats), paths});
        // Another worker adds it, should its turn come while that one is at work.
        if (mAdding) {
            return;
        }
        mAdding = true;
    }
    addInOrder();
}

void OrderedSplats::addInOrder() {
    for (;;) {
        Chunk chunk;
        {
            std::lock_guard<std::mutex> const lock(mMutex);
            auto const next = mWaiting.find(mNext);
            if (next == mWaiting.end()) {
                // Cleared under the lock that saw the gap, so a chunk inserted afterwards finds no
                // adder and its worker takes over.
                mAdding = false;
                return;
            }
            chunk = std::move(next->second);
            mWaiting.erase(next);
            ++mNext;
        }
        // Runs unlocked so that other workers can park chunks meanwhile; mAdding keeps the order.
        // With 4 and 5 waiting, handing over 3 adds 3, 4, 5 and leaves mNext at 6.
        add(chunk);
    }
}

void OrderedSplats::add(Chunk const& chunk) {
    for (Splatting::Splat const& splat : chunk.splats) {
        mFilm.addSplat(splat.offset, splat.color);
    }
    mFilm.countSplatPaths(chunk.paths);
}

void OrderedSplats::flush() {
    std::lock_guard<std::mutex> const lock(mMutex);
    for (auto const& [number, chunk] : mWaiting) {
        add(chunk);
        // Steps over missing numbers.
        mNext = number + 1;
    }
    mWaiting.clear();
}

} // namespace Tessra
