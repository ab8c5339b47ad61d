/*
 * Drives one worker's camera paths through the radiance cache. Each path starts at a random pixel,
 * and at each vertex the owner is asked to precompute a record; its answer decides whether the
 * path continues. The pixel chosen at the start is kept so that the first answer can be drawn
 * there.
 */
#include "renderer/components/gi/radianceCache/RadiancePrecompHandler.h"

#include "base/color/ColorTransform.h"
#include "renderer/api/Settings.h"
#include "renderer/components/cameras/Camera.h"
#include "renderer/components/gi/CachePrecompPaths.h"
#include "renderer/components/gi/radianceCache/RadianceCacheGiSolver.h"
#include "renderer/components/randomSamplers/RandomSampler.h"
#include "renderer/core/InternalInterface.h"

namespace Tessra {

RadiancePrecompHandler::RadiancePrecompHandler(RadianceCacheGiSolver* const owner, InternalInterface* const session,
                                               int const threadIndex, Flags<ContextFlag> const flags)
    : TracerHandlerParent(session, threadIndex, flags),
      mOwner(owner),
      mRegion(session->settings->getRenderRegion()),
      mPathSampler(session->randomSampler->getSpecialSampler()),
      mRecordSampler(session->randomSampler->getSpecialSampler()) {}

WideRGB RadiancePrecompHandler::prepareNewPath(long long) {
    if (mOwner->isFull()) {
        return WideRGB(0.f);
    }
    // Both samplers advance together, once per path started; a full cache returns earlier and
    // advances neither.
    mRecordSampler->nextPass();
    mPathSampler->nextPass();
    Vector2 pixel;
    WideRGB const weight = startCameraPath(*hub->camera, mRegion, *mPathSampler, restartPath(), pixel);
    mPixelX = pixel.x;
    mPixelY = pixel.y;
    return weight;
}

bool RadiancePrecompHandler::processVertex(WideRGB const& weight) {
    ShadeContext& vertex = currentVertex();
    vertex.sampler = mRecordSampler.get();
    WideRGB color;
    RadianceCacheGiSolver::PointAnswer const answer = mOwner->precomputeInPoint(vertex, color);
    // The path's own sampler must be back in place before the tracer continues from this vertex.
    vertex.sampler = mPathSampler.get();
    if (mOwner->config().showPrevisualization && mPixelX >= 0.f) {
        previsualize(color, weight);
    }
    return answer == RadianceCacheGiSolver::NOT_CACHEABLE;
}

void RadiancePrecompHandler::previsualize(WideRGB const& color, WideRGB const& weight) {
    int const x = int(mPixelX);
    int const y = int(mPixelY);
    // Marks the path as drawn, so the test in processVertex skips its later vertices.
    mPixelX = -1.f;
    mOwner->previsualize(x, y, Rgb::fromFloat4(linWideRGB2linRGBMatrix.transformPoint((color * weight).toFloat4())));
}

} // namespace Tessra
