#pragma once

#include "base/io/FilePath.h"
#include "renderer/api/LogMessage.h"
#include "renderer/frameBuffer/PrevisualizationSplats.h"
#include "renderer/gi/ChunkPieces.h"
#include "renderer/gi/FillRounds.h"
#include "renderer/gi/GiFill.h"
#include "renderer/gi/radianceCache/ChunkRecords.h"
#include "renderer/gi/radianceCache/RadianceCache.h"
#include "renderer/gi/radianceCache/RadianceCacheConfig.h"
#include "renderer/shading/ChunkSamplers.h"
#include "renderer/shading/GiSolver.h"
#include "renderer/shading/SolverParts.h"
#include "renderer/structs/Rgb.h"
#include "renderer/structs/WideRGB.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace Tessra {

class Exception;

// Indirect light from the radiance cache. Before the frame renders, precompute fills the cache by
// tracing camera paths through the render region with the particle tracer: where a path reaches a
// point that is diffuse enough and has no usable record near it, the point is shaded fully and
// becomes a record. While rendering, getGi blends the records near a shading point. The cache can
// be loaded from a file before the fill ("gi.rcache.precalcMode" Load or Append) and saved after
// the frame ("gi.rcache.save"). Serves as primary and as secondary solver.
//
// The fill gives the same cache for any number of workers: its paths are numbered, traced in
// chunks whose random numbers come from the chunk, and in rounds (FillRounds) within which a chunk
// sees the records of earlier rounds and its own; each round's records join the cache in chunk
// order.
//
// The constructor, precompute and afterFrame run on the frame's thread while no worker uses the
// solver; precomputeInPoint runs on every tracing worker and getGi on every render worker.
class RadianceCacheGiSolver final : public Abstract::PrimaryGiSolver, public Abstract::SecondaryGiSolver {
public:
    // What precomputeInPoint did at a path vertex.
    enum PointAnswer : int {
        // The cache answered from its records.
        INTERPOLATED = 0,
        // The point became a record, or would have, had the cache room left.
        RECORDED = 1,
        // The cache does not serve this point: the path goes on beyond it.
        NOT_CACHEABLE = 2,
    };

    // Reads the settings into the configuration and reserves the record store.
    explicit RadianceCacheGiSolver(SolverParts const& parts);

    // The light at the context's point from the records near it (all of its reflected light,
    // direct and indirect, into the result's first indirect component) and the transparency;
    // false when the records give too little support there.
    bool getGi(ShadeContext const& context, ShadeResult& result) override;

    // Loads the cache file when asked to, then fills the cache unless the mode is Load.
    void precompute() override;

    std::uint64_t memoryConsumption() const override;

    // Saves the cache when "gi.rcache.save" is set and the mode is not Load. A failure is logged
    // as an error with the id LogMessage::ID_GI_CACHE_NOT_SAVED, its text SAVE_FAILED_TEXT and the
    // failure's message; the previous file is then kept. A frame whose precomputation did not run (an
    // export, a frame stopped before it) computed no cache: nothing is saved, and the log says why.
    void afterFrame() override;
    static constexpr char const* SAVE_FAILED_TEXT = "Cannot save radiance cache to file.\nError: ";

    bool needsSecondarySolver() const override { return false; }

    // The cache file the settings name: "gi.rcache.file", whose built-in value stands for
    // "RadCache.rch" in the user's data folder.
    static FilePath cacheFilePath(Abstract::Settings const& settings);
    // Whether afterFrame saves the cache: "gi.rcache.save" is set and the mode is not Load.
    static bool savesCache(Abstract::Settings const& settings);

    // The paths of the longest chunk of the fill: one worker traces a chunk's paths in order.
    static constexpr std::int64_t FILL_CHUNK_PATHS = 250;
    // How the fill is cut into rounds (see FillRounds): 256 chunks a round, of 2 paths at first; a
    // round aims at 64 records or a sixteenth of those held. A chunk's cost follows the records it
    // happens to make, so a round's last chunks keep the other workers waiting; many short chunks
    // a round make that wait small (32 chunks of up to 1,000 paths left an eighth of 8 workers
    // idle), and the round's length, hence its records, is set by the aim, not by the chunks.
    static constexpr FillPlan FILL_PLAN{256, 2, FILL_CHUNK_PATHS, 64, 16};

    // The cache's answer at a vertex of a precomputation path, making a record when the records
    // near it (the cache's and the chunk's own) do not suffice; the record goes to the chunk's
    // own. `color` is the light there (green where the point is not cached).
    PointAnswer precomputeInPoint(ShadeContext const& context, ChunkRecords& own, WideRGB& color);

    // The samplers of a fill chunk's paths and of the records it shades; made in chunk order, so
    // that their numbers depend on the chunk alone. Made by the fill; thread-safe.
    Abstract::PixelSampler& pathSampler(std::int64_t chunk);
    Abstract::PixelSampler& recordSampler(std::int64_t chunk);

    // The chunk of the fill that holds the path, which lies in the round being traced.
    std::int64_t fillChunk(std::int64_t const path) const noexcept { return mRound.chunkOf(path); }

    // Takes a chunk's records for the merge at the end of the round. Thread-safe.
    void handOver(ChunkRecords::Piece&& piece) { mFill.handOver(std::move(piece)); }

    // Adds one previsualization sample at a pixel of the frame buffer; pixels outside its image are
    // skipped. The workers' samples are added one at a time.
    void previsualize(int x, int y, Rgb const& color);

    // True once the cache's records, with the chunk's own still to be merged, reach the
    // configuration's record limit.
    bool isFull(ChunkRecords const& own) const noexcept {
        return mRecordsHeld.load(std::memory_order_relaxed) + own.count() >= mConfig.maxRecords;
    }

    RadianceCacheConfig const& config() const noexcept { return mConfig; }
    RadianceCache const& cache() const noexcept { return mCache; }

private:
    // Fills the cache through the particle tracer in rounds, merging each round's records in chunk
    // order, rebuilds its tree and, after a previsualized fill that ran to its end, clears the
    // frame buffer over the render region.
    void fill();
    // Merges the records that the round's chunks handed over, in chunk order.
    void mergeRound();
    // Logs a failed file operation: the prefix, then the exception's message.
    void logFailure(LogMessage::Type type, char const* prefix, Exception const& error) const;

    RadianceCache mCache;
    RadianceCacheConfig mConfig;
    SolverParts const mParts;
    // True only while precompute runs: lookups then apply the stricter fill rules.
    bool mFilling = false;
    // Whether precompute ran in this frame, so that the cache holds what the frame computed.
    bool mPrecomputed = false;
    // The records the cache holds, counted without its lock for the workers' full tests.
    std::atomic<std::int32_t> mRecordsHeld{0};
    // The fill's samplers, two per chunk (paths, records), and the pieces its chunks hand over.
    GiFill<ChunkRecords::Piece> mFill;
    // The fill's round being traced; set between rounds, read by the workers.
    FillRound mRound;
    PrevisualizationSplats mSplats;
};

} // namespace Tessra
