/*
 * Fills the radiance cache for one worker by following camera paths and asking the solver at the
 * vertices they reach. prepareNewPath has to run before processVertex, since it selects the
 * chunk's two samplers and the pixel that the vertex code uses. Records gather in mOwn and reach
 * the solver when a path of another chunk starts or when finishTask is called.
 */
#include "renderer/gi/radianceCache/RadiancePrecompHandler.h"

#include "base/color/ColorTransform.h"
#include "renderer/api/Settings.h"
#include "renderer/cameras/Camera.h"
#include "renderer/gi/CachePrecompPaths.h"
#include "renderer/gi/radianceCache/RadianceCacheGiSolver.h"

namespace Tessra {

RadiancePrecompHandler::RadiancePrecompHandler(RadianceCacheGiSolver* const owner, SolverParts const& parts,
                                               int const threadIndex, Flags<ContextFlag> const flags)
    : TracerHandlerParent(parts, threadIndex, flags), mOwner(owner), mRegion(parts.settings->getRenderRegion()) {}

WideRGB RadiancePrecompHandler::prepareNewPath(long long const pathIndex) {
    // A path of another chunk: the records so far go to the solver, the samplers are the chunk's.
    std::int64_t const chunk = mOwner->fillChunk(pathIndex);
    if (chunk != mOwn.chunk()) {
        finishTask();
        mOwn.start(chunk);
        mPathSampler = &mOwner->pathSampler(chunk);
        mRecordSampler = &mOwner->recordSampler(chunk);
    }
    // Tested after the chunk switch, so the previous chunk's records are handed over even if the
    // cache takes no more.
    if (mOwner->isFull(mOwn)) {
        return WideRGB(0.f);
    }
    mRecordSampler->nextPass();
    mPathSampler->nextPass();
    Vector2 pixel;
    WideRGB const weight = startCameraPath(*parts.shading.camera, mRegion, *mPathSampler, restartPath(), pixel);
    mPixelX = pixel.x;
    mPixelY = pixel.y;
    return weight;
}

bool RadiancePrecompHandler::processVertex(WideRGB const& weight) {
    ShadeContext& vertex = currentVertex();
    // The vertex carries the record sampler only during the cache call; the path sampler must be
    // back before the tracer extends the path.
    vertex.sampler = mRecordSampler;
    WideRGB color;
    RadianceCacheGiSolver::PointAnswer const answer = mOwner->precomputeInPoint(vertex, mOwn, color);
    vertex.sampler = mPathSampler;
    // mPixelX doubles as the not-yet-drawn flag: a path at (12.7, 5.2) draws into pixel (12, 5) at
    // its first vertex, then holds x = -1 and skips the later ones.
    if (mOwner->config().showPrevisualization && mPixelX >= 0.f) {
        previsualize(color, weight);
    }
    return answer == RadianceCacheGiSolver::NOT_CACHEABLE;
}

void RadiancePrecompHandler::finishTask() {
    if (mOwn.count() > 0) {
        mOwner->handOver(mOwn.take());
    }
}

void RadiancePrecompHandler::previsualize(WideRGB const& color, WideRGB const& weight) {
    int const x = int(mPixelX);
    int const y = int(mPixelY);
    mPixelX = -1.f;
    mOwner->previsualize(x, y, Rgb::fromFloat4(linWideRGB2linRGBMatrix.transformPoint((color * weight).toFloat4())));
}

} // namespace Tessra
