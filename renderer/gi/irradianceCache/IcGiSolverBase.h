#pragma once

#include "base/common/Stack.h"
#include "renderer/frameBuffer/PrevisualizationSplats.h"
#include "renderer/gi/ChunkPieces.h"
#include "renderer/gi/FillRounds.h"
#include "renderer/gi/GiFill.h"
#include "renderer/gi/irradianceCache/IcConfig.h"
#include "renderer/gi/irradianceCache/IcFillSurvey.h"
#include "renderer/gi/irradianceCache/IcRecord.h"
#include "renderer/gi/irradianceCache/IcSampleBoard.h"
#include "renderer/shading/ChunkSamplers.h"
#include "renderer/shading/GiSolver.h"
#include "renderer/shading/SolverParts.h"
#include "renderer/structs/WideRGB.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace Tessra {

class FilePath;
class IcRecordFactory;
class IrradianceCacheBase;
struct Rgb;

namespace Abstract {
class Settings;
}

// What every irradiance-cache GI solver does whatever its search structure: the precomputation
// that fills the cache before the frame renders (optionally from and into the incremental cache
// file), the previsualisation of that fill, and the answers of a solver that needs a secondary
// solver for the paths below the GI split.
//
// The fill gives the same cache for any number of workers: its paths are numbered, traced in
// chunks whose random numbers come from the chunk, and in rounds (FillRounds) within which a chunk
// sees the records of earlier rounds and its own; each round's records join the cache in chunk
// order. The render's lookups, and the hemisphere rays of records being made, see the cache's
// records only. A survey of each round (IcFillSurvey) hands its costliest chunks out first, and
// workers out of chunks trace rays of the records still being made (IcSampleBoard). Records
// join the cache only between rounds, while no worker runs, so no lookup takes the cache's lock.
//
// The constructor, precompute and afterFrame run on the frame's thread while no worker uses the
// solver; precomputeInPoint runs on every precomputation worker, getGi on every render worker.
class IcGiSolverBase : public Abstract::PrimaryGiSolver {
public:
    // Loads the configuration from the frame's settings.
    explicit IcGiSolverBase(SolverParts const& parts);

    // With "gi.ic.incrementalBuild" on, loads the cache file when it exists; traces camera paths
    // through the render region ("gi.radcache.precompDensity" per pixel), each asking the cache
    // at its first hit and extending it there; rebuilds the structure; clears the previsualisation;
    // logs "IC precomputation time: <ms>ms"; with "gi.ic.incrementalBuild" on, writes the cache
    // file. A damaged cache file throws out of the precomputation and is not rewritten.
    void precompute() override;

    void afterFrame() override {}

    bool needsSecondarySolver() const override { return true; }

    // The records one chunk of the fill has made, in the order it made them.
    struct ChunkPiece {
        std::int64_t chunk = -1;
        std::int32_t sequence = 0;
        std::vector<IcRecord> records;
    };

    // The paths of the longest chunk of the fill: one worker traces a chunk's paths in order. A
    // path that makes a record traces hundreds of shaded hemisphere rays, so the particle tracer's
    // own chunks (ten thousand paths) would leave all but one or two workers idle at the usual one
    // path per pixel of a small region.
    static constexpr std::int64_t FILL_CHUNK_PATHS = 64;
    // How the fill is cut into rounds (see FillRounds): 32 chunks a round, of 4 paths at first; a
    // round aims at 128 records or an eighth of those held. Each round ends with its slowest chunk
    // while other workers wait, so fewer, larger rounds waste less than the few more records they
    // make side by side cost.
    static constexpr FillPlan FILL_PLAN{32, 4, FILL_CHUNK_PATHS, 128, 8};

    // The previsualisation colour of one precomputation vertex: the cache's answers for the front
    // side where the diffuse albedo's mean exceeds 1e-6 and for the back side where the
    // translucency's does, summed. The lookups also weigh `own`, the records that the vertex's
    // chunk has made so far, and a record made here is appended to it.
    virtual WideRGB precomputeInPoint(ShadeContext const& context, IcRecordFactory& factory,
                                      std::vector<IcRecord>& own) = 0;

    // Whether the cache alone blends at the precomputation vertex, for every side that
    // precomputeInPoint asks about; makes no record.
    virtual bool blendsAt(ShadeContext const& context) const = 0;

    // The survey of the round being traced; read and written by the precomputation workers as
    // IcFillSurvey says.
    IcFillSurvey& survey() noexcept { return mSurvey; }

    // The sampler of a fill chunk's paths, made in chunk order so that its numbers depend on the
    // chunk alone. Made by the fill; thread-safe.
    Abstract::PixelSampler& pathSampler(std::int64_t chunk);

    // The chunk of the fill that holds the path, which lies in the round being traced.
    std::int64_t fillChunk(std::int64_t const path) const noexcept { return mRound.chunkOf(path); }

    // The board on which the fill's workers share the rays of the records they make. Only while
    // the fill runs; thread-safe.
    IcSampleBoard& sampleBoard() noexcept { return *mBoard; }

    // Takes a chunk's records for the merge at the end of the round. Thread-safe.
    void handOver(ChunkPiece&& piece) { mFill.handOver(std::move(piece)); }

    // Builds the structure over every record when records were added since the last build.
    virtual void rebuildStructure() = 0;

    IcConfig const& config() const noexcept { return mConfig; }

    // One previsualisation sample of a precomputation worker.
    void previsualize(int x, int y, Rgb const& color) { mSplats.splat(x, y, color); }

    // Counts the hemisphere rays a precomputation worker's factory traced.
    void countFactorySamples(std::uint64_t const samples) noexcept {
        mFactorySamples.fetch_add(samples, std::memory_order_relaxed);
    }
    // The hemisphere rays of every record made by this solver's precomputations.
    std::uint64_t factorySamples() const noexcept { return mFactorySamples.load(std::memory_order_relaxed); }

    // "system.workingDirectory" joined with "gi.ic.incrementalFilename"; the working directory "/"
    // (its default) stands for the process's current folder.
    static FilePath cacheFilePath(Abstract::Settings const& settings);

    // The precomputation's path count: the render region's area times "gi.radcache.precompDensity",
    // truncated; 0 for an empty region.
    static std::int64_t pathCount(Abstract::Settings const& settings);

protected:
    // Replaces the cache's records by those of the cache file, with their radii clamped to the
    // camera, and rebuilds the structure.
    virtual void loadRecords(Stack<IcRecord, HeapAllocator, int>&& records) = 0;
    virtual IrradianceCacheBase& cacheBase() noexcept = 0;
    // Adds the records to the cache in order, as the precomputation makes them.
    virtual void addRecords(std::vector<IcRecord> const& records) = 0;
    virtual void makeStats() const = 0;

    SolverParts const mParts;
    IcConfig mConfig;

private:
    // Traces the precomputation paths in rounds, each surveyed first, adding each round's records
    // in chunk order, and rebuilds the structure.
    void fill(std::int64_t paths);
    // One round of the fill: surveyed, traced, its records added in chunk order and the structure
    // rebuilt. Returns the records it made.
    template <typename Tracer>
    std::int64_t traceRound(Tracer& tracer, FillRound const& round);

    PrevisualizationSplats mSplats;
    std::atomic<std::uint64_t> mFactorySamples{0};
    // The fill's path samplers, one per chunk, and the pieces its chunks hand over.
    GiFill<ChunkPiece> mFill;
    // The fill's round being traced; set between rounds, read by the workers.
    FillRound mRound;
    IcFillSurvey mSurvey;
    // The fill's sample board; null outside the fill.
    IcSampleBoard* mBoard = nullptr;
};

} // namespace Tessra
