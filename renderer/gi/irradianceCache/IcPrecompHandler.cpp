#include "renderer/gi/irradianceCache/IcPrecompHandler.h"

#include "base/color/ColorTransform.h"
#include "renderer/api/Settings.h"
#include "renderer/cameras/Camera.h"
#include "renderer/gi/CachePrecompPaths.h"
#include "renderer/gi/irradianceCache/IcGiSolverBase.h"
#include "renderer/frame/FrameView.h"
#include "renderer/structs/Rgb.h"

#include <utility>

namespace Tessra {

IcPrecompHandler::IcPrecompHandler(IcGiSolverBase* const owner, FrameView* const session, int const threadIndex,
                                   Flags<ContextFlag> const flags)
    : TracerHandlerParent(session, threadIndex, flags),
      mOwner(owner),
      mRegion(session->settings->getRenderRegion()),
      mFactory(session, owner->config()) {}

IcPrecompHandler::~IcPrecompHandler() {
    mOwner->countFactorySamples(mFactory.samplesTraced());
}

WideRGB IcPrecompHandler::prepareNewPath(long long const pathIndex) {
    // A path of another chunk: the records so far go to the solver, the sampler is the chunk's.
    std::int64_t const chunk = mOwner->fillChunk(pathIndex);
    if (chunk != mOwn.chunk) {
        finishTask();
        mOwn.chunk = chunk;
        mSampler = &mOwner->pathSampler(chunk);
    }
    mSampler->nextPass();
    Vector2 pixel;
    WideRGB const weight = startCameraPath(*hub->camera, mRegion, *mSampler, restartPath(), pixel);
    mPixelX = pixel.x;
    mPixelY = pixel.y;
    return weight;
}

bool IcPrecompHandler::processVertex(WideRGB const&) {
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
        mOwn.records.clear();
    }
}

} // namespace Tessra
