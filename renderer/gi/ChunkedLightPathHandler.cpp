/*
 * Starts light paths for a worker and cuts the records they leave into pieces that never span two
 * chunks. Each new path compares its chunk with the cursor's, and a change flushes the derived
 * handler's buffer through dump(). finishTask flushes the last piece, which no further path would
 * push out.
 */
#include "renderer/gi/ChunkedLightPathHandler.h"

#include "renderer/api/Settings.h"
#include "renderer/directLighting/IFrameLights.h"
#include "renderer/shading/LightPathStart.h"
#include "renderer/shading/ParticleTracerConfig.h"

namespace Tessra {

namespace {

// Light paths are traced only when the lights' total power exceeds this.
constexpr float MIN_TOTAL_POWER = 1e-6f;

} // namespace

bool lightPathsCarryPower(IFrameLights const& lights) {
    return lights.lightFlux() > MIN_TOTAL_POWER;
}

ChunkedLightPathHandler::ChunkedLightPathHandler(SolverParts const& parts, int const threadIndex,
                                                 Flags<ContextFlag> const flags, ChunkSamplers& samplers)
    : TracerHandlerParent(parts, threadIndex, flags),
      mLights(*parts.lights),
      mSamplers(samplers),
      mDisableMotionBlur(parts.settings->value<SettingId::ShadingDisableMotionBlur>()) {}

WideRGB ChunkedLightPathHandler::prepareNewPath(long long const pathIndex) {
    // The records of another chunk go into a piece of their own.
    std::int64_t const chunk = pathIndex / PARTICLE_TRACER_CHUNK;
    if (chunk != mCursor.chunk) {
        // dump() must run before the cursor moves, because nextPiece() labels the old records from
        // it. The cursor's initial chunk of -1 makes the first path come through here too, with
        // nothing buffered yet.
        dump();
        mCursor = PieceCursor{chunk, 0};
    }
    // Counted before the start is tried, so a path that gets weight zero counts as well.
    ++mPathsStarted;
    ShadeContext& root = restartPath();
    root.sampler = &mSamplers.forPath(pathIndex);
    return startLightPath(mLights.pathLights(), root, mDisableMotionBlur).weight;
}

void ChunkedLightPathHandler::finishTask() {
    dump();
    addPathsStarted(mPathsStarted);
    mPathsStarted = 0;
}

} // namespace Tessra
