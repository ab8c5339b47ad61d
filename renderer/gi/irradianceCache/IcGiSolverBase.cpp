/*
 * Fills the irradiance cache before the frame renders. precompute takes in records of an earlier
 * run when the build is incremental, has fill trace camera paths in rounds, then publishes
 * statistics and saves the cache. fill sets up the tracer and the sample board and leaves each
 * round to traceRound, which surveys the paths, traces them again to make records, and merges
 * those into the cache before the next round starts. The workers reach the shared round, survey
 * and board through the solver, so these must be in place before tracing begins.
 */
#include "renderer/gi/irradianceCache/IcGiSolverBase.h"

#include "base/common/Exception.h"
#include "base/common/ScopeGuard.h"
#include "base/io/FileInputStream.h"
#include "base/io/FilePath.h"
#include "base/io/FileSystem.h"
#include "base/string/ToStr.h"
#include "base/thread/Scheduler.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/frame/RunState.h"
#include "renderer/gi/CachePrecompPaths.h"
#include "renderer/gi/FillRounds.h"
#include "renderer/gi/irradianceCache/IcCacheFile.h"
#include "renderer/gi/irradianceCache/IcPrecompHandler.h"
#include "renderer/gi/irradianceCache/IrradianceCacheBase.h"
#include "renderer/shading/FrameClock.h"
#include "renderer/shading/ParticleTracer.h"
#include "renderer/stats/Stats.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace Tessra {

namespace {

// The working directory that stands for the process's current folder.
constexpr char const* CURRENT_FOLDER = "/";

} // namespace

IcGiSolverBase::IcGiSolverBase(SolverParts const& parts) : mParts(parts), mSplats(parts.frameBuffer) {
    mConfig.load(*parts.settings);
}

FilePath IcGiSolverBase::cacheFilePath(Abstract::Settings const& settings) {
    String const folder = settings.value<SettingId::SystemWorkingDirectory>();
    String const name = settings.value<SettingId::GiIcIncrementalFilename>();
    FilePath const base = folder == String(CURRENT_FOLDER) ? Io::workingDirectory() : FilePath(folder);
    return base / name;
}

Abstract::PixelSampler& IcGiSolverBase::pathSampler(std::int64_t const chunk) {
    return mFill.samplers().forChunk(chunk);
}

std::int64_t IcGiSolverBase::pathCount(Abstract::Settings const& settings) {
    Bucket const region = settings.getRenderRegion();
    std::int64_t const width = std::max(0, region.end.x - region.start.x);
    std::int64_t const height = std::max(0, region.end.y - region.start.y);
    // The sides are widened to 64 bits so that the product cannot overflow an int. A 3 by 1 region
    // at density 0.5 gives 1.5 and so one path; a single pixel at 0.5 gives none. The cap of
    // 9.0e18 keeps the conversion below the largest 64-bit integer.
    double const paths = double(width * height) * double(settings.value<SettingId::GiRadcachePrecompDensity>());
    return paths >= 1. ? std::int64_t(std::min(paths, 9.0e18)) : 0;
}

void IcGiSolverBase::precompute() {
    Abstract::Settings const& settings = *mParts.settings;
    bool const incremental = settings.value<SettingId::GiIcIncrementalBuild>();
    FilePath const file = cacheFilePath(settings);
    if (incremental && Io::fileExists(file)) {
        Io::FileInputStream stream(file);
        loadRecords(IcCacheFile::read(stream));
    }

    // The clock starts after the cache file is loaded, so the logged time leaves out loading and
    // saving.
    FrameClock::TimePoint const start = FrameClock::now();
    std::int64_t const paths = pathCount(settings);
    if (paths != 0) {
        fill(paths);
    }
    // The lookup statistics describe the render that follows.
    for (Statistic const id : {Statistic::RADIANCE_CACHE_LOOKUPS, Statistic::RADIANCE_CACHE_REJECTED,
                               Statistic::IRRADIANCE_CACHE_INTERPOLATIONS, Statistic::IRRADIANCE_CACHE_RECORDS_REPORTED,
                               Statistic::IRRADIANCE_CACHE_RECORDS_USED}) {
        mParts.stats->clearPerThread(id);
    }
    if (mParts.logger) {
        mParts.logger->log(LogMessage(LogMessage::Type::Info,
                                      String("IC precomputation time: ") +
                                          toStr(std::int64_t(FrameClock::millisecondsSince(start))) + String("ms")));
    }
    makeStats();
    IrradianceCacheBase const& cache = cacheBase();
    publishIcRecordCount(mParts.stats, cache.recordCount());
    // Loaded and new records are written together, so the file builds up from run to run. This
    // happens even when no path was traced.
    if (incremental) {
        IcCacheFile::save(file, cache.records());
    }
}

template <typename Tracer>
std::int64_t IcGiSolverBase::traceRound(Tracer& tracer, FillRound const& round) {
    // Step 1: the survey of the round against the cache as it stands.
    mSurvey.begin(round);
    tracer.trace(round.first, round.last, round.chunkPaths);
    // Step 2: the round's chunks, costliest first, each making its records.
    mSurvey.arrange();
    // The same path range and chunk length as in the survey, so the costs found there apply to
    // these very chunks.
    tracer.trace(round.first, round.last, round.chunkPaths);
    // Step 3: the round's records join the cache in chunk order.
    std::vector<IcRecord> records;
    // Workers finish in varying order; joining the pieces in path order keeps the record order
    // independent of thread timing.
    for (ChunkPiece const& piece : mFill.takeInPathOrder()) {
        records.insert(records.end(), piece.records.begin(), piece.records.end());
    }
    addRecords(records);
    // Each round searches a structure built over every record so far.
    rebuildStructure();
    return std::int64_t(records.size());
}

void IcGiSolverBase::fill(std::int64_t const paths) {
    {
        // Every path is one camera ray; its first hit is its only vertex.
        ParticleTracerConfig config = cachePrecompTracerConfig(0, 1, paths);
        config.chunkPaths = FILL_CHUNK_PATHS;
        ParticleTracer<IcGiSolverBase, IcPrecompHandler> tracer(mParts, this, config);
        // The board lives for the fill only.
        IcSampleBoard board(mParts.scheduler->maxParallelWorkerThreadsCount());
        mBoard = &board;
        // Declared after the board, so it is destroyed first: the pointer is null before the board
        // dies, also when an exception leaves the fill.
        ScopeGuard const boardGone([this] { mBoard = nullptr; });
        FillRounds rounds(paths, FILL_PLAN);
        mFill.run(*mParts.randomSampler, [&] {
            // The callbacks tell the loop whether to go on, trace one round, and report the
            // records held. A stopped run still returns to precompute, which saves what was made
            // so far if incremental.
            rounds.run(
                mRound, [this] { return mParts.runState->isRunning(); },
                [&](FillRound const& round) { return traceRound(tracer, round); },
                [this] { return std::int64_t(cacheBase().recordCount()); });
        });
        rebuildStructure();
    }
    if (mConfig.showPrevisualizations) {
        mSplats.clearRenderRegion(*mParts.settings);
    }
}

} // namespace Tessra
