#pragma once

#include "base/common/Array.h"
#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/common/SharedPtr.h"
#include "renderer/api/ICore.h"
#include "renderer/frame/FrameView.h"

namespace Tessra {

class DistributedRender;

namespace Abstract {
class ImportanceModifier;
} // namespace Abstract

// The render session: it owns the parts of every frame and lends them to the components through
// the FrameView it is. The scene, settings, frame buffer and logger belong to the host, the
// scheduler and statistics to the core instance; the rest belongs to the session. Only the core
// (the session's frame road, the core instance, the report) holds the session itself; the
// components below it get the view.
class InternalInterface : public FrameView {
public:
    InternalInterface(Scene* scene, Abstract::Settings* settings, FrameBuffer* frameBuffer, Abstract::Logger* logger,
                      ICore::AdditionalInfo const& additionalInfo, Stats* stats, Scheduler* scheduler);
    ~InternalInterface();

    // Rebuilds the per-frame components: render elements, pre-filter, colour mapping, samplers,
    // ray-tracing structures, camera, shading and direct lighting, in this order. Throws an
    // Exception naming the fault, before building anything, when the scene's camera description
    // cannot be rendered (CameraData::fault).
    void onFrame();

    // Make the given part the frame's one (null for none); the view names it from then on.
    void setCamera(AutoPtr<Abstract::Camera> newCamera);
    // Also makes the sampler's special pixel sampler the frame's one.
    void setRandomSampler(AutoPtr<Abstract::RandomSampler> newSampler);
    void setImagePreFilter(AutoPtr<Abstract::ImagePreFilter> newFilter);

    // The session's three cores, rebuilt per frame by onFrame. The view's core pointers name
    // them; a component test may point one at a core it prepared itself, or at none.
    AutoPtr<RaytracingCore> ownRaytracingCore;
    AutoPtr<ShadingCore> ownShadingCore;
    AutoPtr<DirectLightingCore> ownDirectLightingCore;
    // The render regions drawn in the frame-buffer window.
    SharedPtr<Abstract::ImportanceModifier> multiregionModifier;
    // The core's distributed-rendering object, which the frame road prepares before and ends after
    // every frame; null for a hub made without a core.
    DistributedRender* distributedRender = nullptr;
    ICore::AdditionalInfo additionalInfo;

private:
    AutoPtr<Abstract::Camera> mCamera;
    AutoPtr<Abstract::RandomSampler> mRandomSampler;
    AutoPtr<Abstract::PixelSampler> mSpecialSampler;
    AutoPtr<Abstract::ImagePreFilter> mImagePreFilter;
};

} // namespace Tessra
