/*
 * Runs one worker's camera paths, each ending at its first hit. While the survey runs, a hit is
 * only tested and a miss is noted for its chunk; afterwards a hit may add records to mOwn. These
 * wait there until prepareNewPath meets another chunk or finishTask is called from outside.
 * mTracing keeps the board's startTracing and stopTracing calls paired.
 */
#include "renderer/gi/irradianceCache/IcPrecompHandler.h"

#include "base/color/ColorTransform.h"
#include "renderer/api/Settings.h"
#include "renderer/cameras/Camera.h"
#include "renderer/frame/RunState.h"
#include "renderer/gi/CachePrecompPaths.h"
#include "renderer/gi/irradianceCache/IcGiSolverBase.h"
#include "renderer/structs/Rgb.h"

#include <utility>

namespace Tessra {

IcPrecompHandler::IcPrecompHandler(IcGiSolverBase* const owner, SolverParts const& parts, int const threadIndex,
                                   Flags<ContextFlag> const flags)
    : TracerHandlerParent(parts, threadIndex, flags),
      mOwner(owner),
      mRegion(parts.settings->getRenderRegion()),
      mFactory(parts, owner->config(), &owner->sampleBoard()) {
    owner->sampleBoard().startTracing();
}

IcPrecompHandler::~IcPrecompHandler() {
    // Still set only if helpOthers never ran; otherwise the worker would be taken off the board
    // twice.
    if (mTracing) {
        mOwner->sampleBoard().stopTracing();
    }
    mOwner->countFactorySamples(mFactory.samplesTraced());
}

WideRGB IcPrecompHandler::prepareNewPath(long long const pathIndex) {
    // A path of another chunk: the records so far go to the solver, the sampler is the chunk's.
    std::int64_t const chunk = mOwner->fillChunk(pathIndex);
    if (chunk != mOwn.chunk) {
        // Has to come before the chunk number changes, since finishTask labels the records with
        // mOwn.chunk.
        finishTask();
        mOwn.chunk = chunk;
        mSampler = &mOwner->pathSampler(chunk);
    }
    mSampler->nextPass();
    IcFillSurvey& survey = mOwner->survey();
    IcFillSurvey::Start& start = survey.start(pathIndex);
    ShadeContext& vertex = restartPath();
    // A survey draws anew each time; later passes draw only for a path that has no kept ray. start
    // refers into the survey, so what is written here outlasts the path.
    if (survey.surveying() || !start.drawn) {
        start.weight = startCameraPath(*parts.shading.camera, mRegion, *mSampler, vertex, start.pixel);
        start.ray = vertex.ray;
        start.drawn = true;
    } else {
        // The ray the survey drew, as startCameraPath set it up.
        vertex.sampler = mSampler;
        vertex.rayType = RayType::DIRECT;
        vertex.ray = start.ray;
    }
    mPixelX = start.pixel.x;
    mPixelY = start.pixel.y;
    return start.weight;
}

bool IcPrecompHandler::processVertex(WideRGB const&) {
    IcFillSurvey& survey = mOwner->survey();
    if (survey.surveying()) {
        if (!mOwner->blendsAt(currentVertex())) {
            survey.missed(mOwn.chunk);
        }
        return false;
    }
    WideRGB const color = mOwner->precomputeInPoint(currentVertex(), mFactory, mOwn.records);
    if (mOwner->config().showPrevisualizations) {
        mOwner->previsualize(int(mPixelX), int(mPixelY),
                             Rgb::fromFloat4(linWideRGB2linRGBMatrix.transformPoint(color.toFloat4())));
    }
    return false;
}

void IcPrecompHandler::finishTask() {
    if (!mOwn.records.empty()) {
        mOwner->handOver(IcGiSolverBase::ChunkPiece{mOwn.chunk, 0, std::move(mOwn.records)});
        // Brings the moved-from container back to a known empty state for the next chunk.
        mOwn.records.clear();
    }
}

void IcPrecompHandler::helpOthers() {
    IcSampleBoard& board = mOwner->sampleBoard();
    // Comes before help, which lasts until no worker traces chunks: this one must not count
    // itself.
    board.stopTracing();
    mTracing = false;
    if (!mOwner->survey().surveying()) {
        board.help(threadIndex, [this] { return parts.runState->isRunning(); });
    }
}

} // namespace Tessra
