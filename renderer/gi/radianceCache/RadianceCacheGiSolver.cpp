/*
 * Fills a store of shaded points by tracing paths ahead of the frame, answers indirect-light
 * lookups from it while the frame renders, and can load it from and save it to a file. The
 * constructor turns settings into the configuration, then precompute loads records, fills new
 * ones, or does both. During the fill, tracing workers get an interpolated answer or shade a new
 * record into their chunk's own list, and mergeRound moves those lists into the shared cache
 * between rounds. mRecordsHeld repeats the cache's record count so that workers can test for a
 * full cache cheaply. afterFrame relies on the flag precompute leaves behind.
 */
#include "renderer/gi/radianceCache/RadianceCacheGiSolver.h"

#include "base/color/ColorTransform.h"
#include "base/common/Exception.h"
#include "base/common/ScopeGuard.h"
#include "base/io/DataFolder.h"
#include "base/io/FileInputStream.h"
#include "base/io/FilePath.h"
#include "base/io/FileSystem.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/api/StopTexts.h"
#include "renderer/colorMapping/ColorMapping.h"
#include "renderer/frame/RunState.h"
#include "renderer/gi/CachePrecompPaths.h"
#include "renderer/gi/FillRounds.h"
#include "renderer/gi/radianceCache/RadiancePrecompHandler.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/settingIds/SettingsEnums.h"
#include "renderer/shading/ParticleTracer.h"
#include "renderer/shading/ShadingCore.h"
#include "renderer/shadingContext/ShadeResult.h"
#include "renderer/stats/Stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace Tessra {

namespace {

RadianceCachePrecalcMode precalcMode(Abstract::Settings const& settings) {
    return settings.value<SettingId::GiRcachePrecalcMode>();
}

// The setting's built-in value, a drive path kept for the configuration files that hold it.
constexpr char const* DEFAULT_CACHE_FILE = "C:/RadCache.rch";
constexpr char const* CACHE_FILE_NAME = "RadCache.rch";

// Whether the settings name the built-in cache file. That drive path has no meaning here and would
// land in the working folder; it stands for the file in the user's data folder, where the results
// file goes.
bool usesDataFolder(Abstract::Settings const& settings) {
    return settings.value<SettingId::GiRcacheFile>() == String(DEFAULT_CACHE_FILE);
}

// "gi.radcache.msi" in the frame's intensity; no limit for 0.
float brightnessLimit(Abstract::Settings const& settings, ColorMapping const& colorMapping) {
    // A setting of 10 with a matrix scale of 2 gives a limit of 5. When both are 0 the quotient is
    // NaN, which the next line also turns into no limit.
    float const limit = settings.value<SettingId::GiRadcacheMsi>() / colorMapping.matrixScale;
    // A limit of 0 must not reach the lookup, which refuses a point as soon as one blended record
    // is brighter than the limit.
    return limit == 0.f || std::isnan(limit) ? std::numeric_limits<float>::infinity() : limit;
}

// "gi.radcache.precompDensity" millions of paths; 0 runs until the frame stops.
std::int64_t pathCount(Abstract::Settings const& settings) {
    double const paths = double(settings.value<SettingId::GiRadcachePrecompDensity>()) * 1000000.;
    // The cap stays below the largest 64-bit integer, about 9.22e18, because converting a larger
    // double is undefined. A density of 0.5 gives 500,000 paths; a negative or NaN one gives 0,
    // like an unset count.
    return paths >= 1. ? std::int64_t(std::min(paths, 9.0e18)) : 0;
}

} // namespace

FilePath RadianceCacheGiSolver::cacheFilePath(Abstract::Settings const& settings) {
    if (usesDataFolder(settings)) {
        return FilePath::getApplicationDataPath() / CACHE_FILE_NAME;
    }
    return FilePath(settings.value<SettingId::GiRcacheFile>());
}

bool RadianceCacheGiSolver::savesCache(Abstract::Settings const& settings) {
    // The mode alone decides, not whether the load worked: a cache computed after a failed load in
    // Load mode is not saved either.
    return settings.value<SettingId::GiRcacheSave>() && precalcMode(settings) != RadianceCachePrecalcMode::Load;
}

RadianceCacheGiSolver::RadianceCacheGiSolver(SolverParts const& parts)
    : mCache(parts.stats), mParts(parts), mSplats(parts.frameBuffer) {
    Abstract::Settings const& settings = *parts.settings;
    mConfig.interpolationCount = settings.value<SettingId::GiRadcacheInterpolationCount>();
    // The lookup radius is the path's spread plus the camera distance, divided by this value, and
    // halved while filling. With a setting of 1 and a sum of 10, the radius is 10 / 50 = 0.2 in
    // rendering and 0.1 in the fill.
    mConfig.precision = settings.value<SettingId::GiRadcachePrecision>() * 50.f;
    mConfig.dirSensitivity = settings.value<SettingId::GiRadcacheDirSensitivity>();
    mConfig.normalSensitivity = settings.value<SettingId::GiRadcacheNormalSensitivity>();
    mConfig.strictness = settings.value<SettingId::GiRadcacheStrictness>();
    // When true, lookups outside the fill skip the tests on ray density and on spread against
    // camera distance; lookups of the fill apply them regardless.
    mConfig.isPrimaryType4 = settings.value<SettingId::ShadingPrimarySolver>() == 4;
    mConfig.correlatePrecomp = settings.value<SettingId::GiRadcacheCorrelatePrecomp>();
    mConfig.brightnessLimit = brightnessLimit(settings, *parts.shading.colorMapping);
    mConfig.recordQuality =
        float(settings.value<SettingId::GiRadcacheRecordQuality>() / settings.value<SettingId::ShadingGiToAaRatio>());
    // The gloss threshold is turned round into the least rough share of the albedo a point needs:
    // 0.3 becomes 0.7, and a point whose share is 0.6 is refused.
    mConfig.diffuseThreshold = 1.f - settings.value<SettingId::GiRadcacheGlossThreshold>();
    mConfig.maxRecords = RadianceCacheConfig::DEFAULT_MAX_RECORDS;
    mConfig.showPrevisualization = settings.value<SettingId::SystemShowPrevisualizations>();
    mCache.init(mConfig);
    // Whatever changes the cache's record count must store it here again, or isFull would judge by
    // an old number.
    mRecordsHeld.store(mCache.recordCount());
}

bool RadianceCacheGiSolver::getGi(ShadeContext const& context, ShadeResult& result) {
    Stats& stats = *mParts.stats;
    stats.add(Statistic::RADIANCE_CACHE_LOOKUPS, context.threadId);
    WideRGB color;
    float transparency = 0.f;
    switch (mCache.interpolate(context, mFilling, color, transparency)) {
    case RadianceCache::ANSWERED:
        // The blend has already multiplied each of the four components by this point's albedo and
        // summed them, so the whole sum goes into one component. It is added to what is there,
        // while the transparency is replaced. A rejected lookup leaves the result untouched.
        result.indirect[ShadeResult::DIFFUSE] = result.indirect[ShadeResult::DIFFUSE] + color;
        result.transparency = transparency;
        return true;
    case RadianceCache::TOO_FEW_RECORDS:
    case RadianceCache::REFUSED:
        stats.add(Statistic::RADIANCE_CACHE_REJECTED, context.threadId);
        return false;
    }
    throw Exception(String(StopText::RADIANCE_CACHE_OUTCOME));
}

void RadianceCacheGiSolver::precompute() {
    Abstract::Settings const& settings = *mParts.settings;
    RadianceCachePrecalcMode const mode = precalcMode(settings);
    mFilling = true;
    // The guard runs on every way out, including the early return of Load mode and an exception. A
    // fill that was stopped midway therefore also counts as precomputed, and afterFrame may save
    // it.
    ScopeGuard const filled([this] {
        mFilling = false;
        mPrecomputed = true;
    });
    if (mode != RadianceCachePrecalcMode::Compute) {
        try {
            Io::FileInputStream stream(cacheFilePath(settings));
            mCache.loadFromFile(stream);
            // Loaded records do not use up the room for new ones: with a limit of 1,000 and 200
            // records loaded, the limit becomes 1,200 and the fill can still add 1,000.
            mConfig.maxRecords += mCache.recordCount();
            mRecordsHeld.store(mCache.recordCount());
            if (mode == RadianceCachePrecalcMode::Load) {
                return;
            }
        } catch (Exception const& error) {
            // A failed load in Append mode is listed as a warning, in Load mode as an error.
            LogMessage::Type const type =
                mode == RadianceCachePrecalcMode::Load ? LogMessage::Type::Error : LogMessage::Type::Notice;
            logFailure(
                type,
                "Cannot load radiance cache from file. New cache will be calculated from scratch.\nError: ", error);
        }
    }
    // Reached in Compute mode, in Append mode, and in Load mode when the file could not be loaded.
    fill();
}

void RadianceCacheGiSolver::fill() {
    Abstract::Settings const& settings = *mParts.settings;
    ParticleTracerConfig config =
        cachePrecompTracerConfig(1, settings.value<SettingId::ShadingMaxRayDepth>(), pathCount(settings));
    config.chunkPaths = FILL_CHUNK_PATHS;
    ParticleTracer<RadianceCacheGiSolver, RadiancePrecompHandler> tracer(mParts, this, config);
    FillRounds rounds(config.pathCount, FILL_PLAN);
    mFill.run(*mParts.randomSampler, [&] {
        rounds.run(
            mRound, [this] { return mRecordsHeld.load() < mConfig.maxRecords && mParts.runState->isRunning(); },
            [&](FillRound const& round) {
                tracer.trace(round.first, round.last, round.chunkPaths);
                // The difference across the merge tells the rounds how many records this one
                // added. Merging after the trace keeps a chunk from seeing records other chunks
                // made in the same round.
                int const before = mCache.recordCount();
                mergeRound();
                return std::int64_t(mCache.recordCount() - before);
            },
            [this] { return std::int64_t(mCache.recordCount()); });
    });

    mCache.build();
    // Lookups made through getGi while filling were counted too; clearing both counters leaves the
    // statistics to the rendering. precomputeInPoint asks the cache directly and counts nothing.
    mParts.stats->clearPerThread(Statistic::RADIANCE_CACHE_LOOKUPS);
    mParts.stats->clearPerThread(Statistic::RADIANCE_CACHE_REJECTED);
    if (mConfig.showPrevisualization && mParts.runState->isRunning()) {
        mSplats.clearRenderRegion(settings);
    }
}

void RadianceCacheGiSolver::mergeRound() {
    std::vector<RadianceCacheRecord> records;
    // Path order, not the order in which workers finished, decides where records land, so the
    // merged cache does not depend on thread timing.
    for (ChunkRecords::Piece const& piece : mFill.takeInPathOrder()) {
        records.insert(records.end(), piece.records.begin(), piece.records.end());
    }
    if (!records.empty()) {
        mCache.merge(records, 0);
        mRecordsHeld.store(mCache.recordCount());
    }
}

Abstract::PixelSampler& RadianceCacheGiSolver::pathSampler(std::int64_t const chunk) {
    // Chunk 3 takes sampler 6 for its paths and sampler 7 for its records. Even and odd numbers
    // never meet, so shading a record does not shift the random numbers of the paths.
    return mFill.samplers().forChunk(2 * chunk);
}

Abstract::PixelSampler& RadianceCacheGiSolver::recordSampler(std::int64_t const chunk) {
    return mFill.samplers().forChunk(2 * chunk + 1);
}

RadianceCacheGiSolver::PointAnswer RadianceCacheGiSolver::precomputeInPoint(ShadeContext const& context,
                                                                            ChunkRecords& own, WideRGB& color) {
    float transparency = 0.f;
    // Passes true to apply the fill's rules: the stricter tests, the halved radius, and a search
    // that includes the active chunk's own records.
    switch (mCache.interpolate(context, true, color, transparency)) {
    case RadianceCache::ANSWERED:
        return INTERPOLATED;
    case RadianceCache::REFUSED: {
        // The previsualization shows the points that are not cached in green.
        Float4 const green = linRGB2linWideRGBMatrix.transformPoint(Float4(0.f, 1.f, 0.f, 0.f));
        color = WideRGB(green[0], green[1], green[2]);
        return NOT_CACHEABLE;
    }
    case RadianceCache::TOO_FEW_RECORDS: {
        // Counts the merged records and this chunk's own, not those other chunks still hold. When
        // full, the point is not shaded and the color stays as the caller passed it.
        if (isFull(own)) {
            return RECORDED;
        }
        ShadeContext shaded = mCache.recordContext(context);
        ShadeResult result;
        mParts.shading.shadingCore->sContext(shaded, result);
        // Once added, the record can answer later points of the same chunk; other chunks see it
        // after the merge.
        own.add(RadianceCache::makeRecord(shaded, result));
        color = result.beauty();
        return RECORDED;
    }
    }
    throw Exception(String(StopText::RADIANCE_CACHE_OUTCOME));
}

void RadianceCacheGiSolver::afterFrame() {
    Abstract::Settings const& settings = *mParts.settings;
    if (!savesCache(settings)) {
        return;
    }
    // A frame that computed no cache (an export, a frame stopped before its precomputation) holds
    // none to save: the saved one stays as it is.
    if (!mPrecomputed) {
        if (mParts.logger) {
            mParts.logger->log(
                LogMessage(LogMessage::Type::Notice,
                           String("The radiance cache is not saved to '") + cacheFilePath(settings).genericStr() +
                               String("': this frame did not compute it (it was exported, or stopped before its "
                                      "precomputation), and the file is left as it was")));
        }
        return;
    }
    try {
        // The data folder is made on the first save; a folder the user named must exist.
        if (usesDataFolder(settings)) {
            Io::makeDataFolder();
        }
        // After a successful Append load the cache holds the loaded records as well as the new
        // ones, so the file written contains both. If that load failed, it holds just the newly
        // computed ones.
        mCache.saveToFile(cacheFilePath(settings));
    } catch (Exception const& error) {
        // The frame is done and its images are yet to be saved: the failure fails the run once they
        // are, as a render report that cannot be written does.
        if (mParts.logger) {
            mParts.logger->log(LogMessage(LogMessage::Type::Error, LogMessage::ID_GI_CACHE_NOT_SAVED,
                                          String(SAVE_FAILED_TEXT) + error.getMessage(), String()));
        }
    }
}

void RadianceCacheGiSolver::previsualize(int const x, int const y, Rgb const& color) {
    mSplats.splat(x, y, color);
}

std::uint64_t RadianceCacheGiSolver::memoryConsumption() const {
    return sizeof(*this) + mCache.memoryConsumption();
}

void RadianceCacheGiSolver::logFailure(LogMessage::Type const type, char const* const prefix,
                                       Exception const& error) const {
    // Logging is optional: without a logger the failure goes unreported, and precompute still goes
    // on to the fill.
    if (!mParts.logger) {
        return;
    }
    mParts.logger->log(
        LogMessage(type, LogMessage::ID_RADIANCE_CACHE_FILE, String(prefix) + error.getMessage(), String()));
}

} // namespace Tessra
