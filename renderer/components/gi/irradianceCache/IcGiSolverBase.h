#pragma once

#include "base/common/Stack.h"
#include "renderer/components/gi/GiSolver.h"
#include "renderer/components/gi/PrevisualizationSplats.h"
#include "renderer/components/gi/irradianceCache/IcConfig.h"
#include "renderer/components/gi/irradianceCache/IcRecord.h"
#include "renderer/structs/WideRGB.h"

#include <atomic>
#include <cstdint>

namespace Tessra {

class FilePath;
class IcRecordFactory;
class InternalInterface;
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
// The constructor, precompute and afterFrame run on the session's thread while no worker uses the
// solver; precomputeInPoint runs on every precomputation worker, getGi on every render worker.
class IcGiSolverBase : public Abstract::PrimaryGiSolver {
public:
    // Loads the configuration from the session's settings.
    explicit IcGiSolverBase(InternalInterface* session);

    // With "gi.ic.incrementalBuild" on, loads the cache file when it exists; traces camera paths
    // through the render region ("gi.radcache.precompDensity" per pixel), each asking the cache
    // at its first hit and extending it there; rebuilds the structure; clears the previsualisation;
    // logs "IC precomputation time: <ms>ms"; with "gi.ic.incrementalBuild" on, writes the cache
    // file. A damaged cache file throws out of the precomputation and is not rewritten.
    void precompute() override;

    void afterFrame() override {}

    bool needsSecondarySolver() const override { return true; }

    // The previsualisation colour of one precomputation vertex: the cache's answers for the front
    // side where the diffuse albedo's mean exceeds 1e-6 and for the back side where the
    // translucency's does, summed.
    virtual WideRGB precomputeInPoint(ShadeContext const& context, IcRecordFactory& factory) = 0;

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
    virtual void makeStats() const = 0;

    InternalInterface* const mSession;
    IcConfig mConfig;

private:
    // Traces the precomputation paths and rebuilds the structure.
    void fill(std::int64_t paths);

    PrevisualizationSplats mSplats;
    std::atomic<std::uint64_t> mFactorySamples{0};
};

} // namespace Tessra
