#pragma once

#include "base/common/Object.h"
#include "base/math/Vector2.h"
#include "renderer/gi/FillRounds.h"
#include "renderer/structs/Ray.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>
#include <ranges>
#include <vector>

namespace Tessra {

// The survey that precedes every round of the irradiance cache's fill. All chunks of a round run
// side by side and the round ends with its last chunk; a chunk's cost is mostly its records
// (hundreds of shaded hemisphere rays each), which a few of the round's chunks hold most of. Handed
// out in path order, such a chunk often starts last and keeps every other worker idle until it
// ends. So the round's paths are first started and asked against the cache as it stands (one camera
// ray and one lookup each), each chunk counting the paths the cache misses; the chunks are then
// handed out in decreasing count, the costliest first. The survey changes only when a chunk runs,
// never what it makes: the paths keep the camera rays drawn for them here, from their chunk's
// sampler, and each chunk is still traced by one worker in path order.
//
// begin and arrange run on the fill's thread while no worker runs; during a pass each chunk is
// written by the one worker that traces it.
class IcFillSurvey : public Noncopyable {
public:
    // The camera ray of one path, drawn in the survey.
    struct Start {
        LimitedRay ray;
        WideRGB weight;
        Vector2 pixel;
        bool drawn = false;
    };

    // Sizes the survey for the round and forgets the last one; the next pass surveys.
    void begin(FillRound const& round);

    // Orders the round's chunks for tracing; the next pass traces.
    void arrange();

    bool surveying() const noexcept { return mSurveying; }

    // The start of a path of the round.
    Start& start(std::int64_t const path) noexcept { return mStarts[std::size_t(path - mRound.first)]; }

    // Counts a path of the chunk that the cache misses.
    void missed(std::int64_t const chunk) noexcept { ++mMisses[std::size_t(chunk - mRound.firstChunk)]; }

    // The paths to trace for the tracer's chunk of path numbers first to last - 1: the same paths
    // while surveying, else the paths of the chunk that the arrangement hands out in that place.
    std::ranges::iota_view<std::int64_t, std::int64_t> chunkOrder(std::int64_t first, std::int64_t last) const;

private:
    FillRound mRound;
    bool mSurveying = false;
    std::vector<Start> mStarts;
    std::vector<std::int32_t> mMisses;
    // The chunks' numbers within the round, in the order to trace them.
    std::vector<std::int64_t> mOrder;
};

} // namespace Tessra
