/*
 * Traces the camera paths that fill the irradiance cache before rendering. prepareNewPath picks a
 * random point in the render region and lets the camera make the ray; processVertex then has the
 * owning solver query and extend its cache at the vertex found, and may splat the answer as a
 * preview. The sampler and the record factory belong to the handler and serve all its paths.
 */
#include "renderer/components/gi/irradianceCache/IcPrecompHandler.h"

#include "base/color/ColorTransform.h"
#include "renderer/api/Settings.h"
#include "renderer/components/cameras/Camera.h"
#include "renderer/components/gi/irradianceCache/IcGiSolverBase.h"
#include "renderer/components/randomSamplers/RandomSampler.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/structs/Rgb.h"

namespace Tessra {

IcPrecompHandler::IcPrecompHandler(IcGiSolverBase* const owner, InternalInterface* const hub, int const threadIndex,
                                   Flags<ContextFlag> const flags)
    : TracerHandlerParent(hub, threadIndex, flags),
      mOwner(owner),
      mRegion(hub->settings->getRenderRegion()),
      mSampler(hub->randomSampler->getSpecialSampler()),
      mFactory(hub, owner->config()) {}

// The ray count reaches the owner only here, so the owner must outlive the handler and its total
// is complete once the handlers are gone.
IcPrecompHandler::~IcPrecompHandler() {
    mOwner->countFactorySamples(mFactory.samplesTraced());
}

// The path number is ignored: each call moves the handler's own sampler on by one pass.
WideRGB IcPrecompHandler::prepareNewPath(long long) {
    mSampler->nextPass();
    ShadeContext& vertex = restartPath();
    vertex.sampler = mSampler.get();
    vertex.rayType = RayType::DIRECT;

    Vector2 u;
    mSampler->getR2(RandomId::Filter, 1, &u);
    // Maps the unit square onto the region: from 100 to 300, a sample of 0.25 gives 150. The
    // position is kept for the preview in processVertex.
    Vector2 const position(float(mRegion.start.x) + float(mRegion.end.x - mRegion.start.x) * u.x,
                           float(mRegion.start.y) + float(mRegion.end.y - mRegion.start.y) * u.y);
    mPixelX = position.x;
    mPixelY = position.y;
    Vector2 lens;
    mSampler->getR2(RandomId::Camera, 1, &lens);

    WideRGB weight;
    hub->camera->getRays(Iterator<float const>(&vertex.time), Iterator<Vector2 const>(&position),
                         Iterator<Vector2 const>(&lens), 1, Iterator<WideRGB>(&weight),
                         Iterator<LimitedRay>(&vertex.ray));
    return weight;
}

bool IcPrecompHandler::processVertex(WideRGB const&) {
    WideRGB const color = mOwner->precomputeInPoint(currentVertex(), mFactory);
    if (mOwner->config().showPrevisualizations) {
        mOwner->previsualize(int(mPixelX), int(mPixelY),
                             Rgb::fromFloat4(linWideRGB2linRGBMatrix.transformPoint(color.toFloat4())));
    }
    // False for every vertex, as a path serves only to reach its first hit.
    return false;
}

} // namespace Tessra
