#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/common/ScopeGuard.h"
#include "renderer/gi/ChunkPieces.h"
#include "renderer/shading/ChunkSamplers.h"

#include <exception>
#include <utility>
#include <vector>

namespace Tessra {

namespace Abstract {
class RandomSampler;
} // namespace Abstract

// The skeleton of a GI solver's fill, which the photon map, the VPL solver and both caches share:
// the workers of the fill's particle-tracer runs draw their numbers from the fill's chunk samplers
// and hand over what they record in pieces; the solver takes the pieces in path order after each
// run. run() makes the chunk samplers afresh from the frame's random sampler, so that a path's
// numbers depend on its index and the seed alone; they stay until the next fill, for handlers made
// after it. A fill that an exception ends drops the pieces that its cut run left, so that none of
// them reaches the next fill.
//
// Threads: run() and takeInPathOrder() on the solver's thread; handOver() and samplers() from the
// workers while a run of the fill traces.
template <typename Piece>
class GiFill : public Noncopyable {
public:
    // Runs `fill`, which traces and takes the pieces, with fresh chunk samplers.
    template <typename Fill>
    void run(Abstract::RandomSampler& random, Fill&& fill) {
        mSamplers = makeAutoPtr<ChunkSamplers>(random);
        ScopeGuard const dropCut([this] {
            if (std::uncaught_exceptions() > 0) {
                mPieces.takeInPathOrder();
            }
        });
        fill();
    }

    // Worker side: takes over a piece.
    void handOver(Piece&& piece) { mPieces.add(std::move(piece)); }
    // Worker side: the samplers of the chunks of the last fill.
    ChunkSamplers& samplers() noexcept { return *mSamplers; }

    // Every piece handed over since the last take, in path order.
    std::vector<Piece> takeInPathOrder() { return mPieces.takeInPathOrder(); }

private:
    ChunkPieces<Piece> mPieces;
    AutoPtr<ChunkSamplers> mSamplers;
};

} // namespace Tessra
