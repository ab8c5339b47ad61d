#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/SharedPtr.h"
#include "renderer/api/ICore.h"
#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/frame/FrameView.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/renderers/EngineParts.h"
#include "renderer/shading/ShadingCore.h"

namespace Tessra {

class DistributedRender;

namespace Abstract {
class ImportanceModifier;
} // namespace Abstract

// The render session: it owns the three cores and the parts of every frame, and is the view of its
// frames (FrameView). The scene, settings, frame buffer and logger belong to the host, the
// scheduler and statistics to the core instance; the rest belongs to the session. onFrame builds
// the frame's parts into the view, fills the typed parts from it once (parts()) and hands them on:
// to the shading and direct-lighting cores as it sets them up, and through the frame road to the
// engine. Only the core (the session's frame road, the core instance, the report) holds the session
// itself; the parts below it get typed parts, and the direct-lighting core the view.
//
// The session is its frames' view rather than holding one: it fills the view's fields as it builds
// the parts they name, and the frame road reads them as its own. A component test lends its own
// view instead (tests/support/TestFrameView.h), or points a field of a session at a part it
// prepared itself.
//
// Threading: made, prepared and destroyed on the thread that runs the frame road; the workers read
// the view and the typed parts while they run and write only the run state.
class InternalInterface : public FrameView {
public:
    // The host's frame buffer is required by every frame.
    InternalInterface(Scene* scene, Abstract::Settings* settings, FrameBuffer* frameBuffer, Abstract::Logger* logger,
                      ICore::AdditionalInfo const& additionalInfo, Stats* stats, Scheduler* scheduler);
    ~InternalInterface();

    // Rebuilds the per-frame components: render elements, pre-filter, colour mapping, samplers,
    // ray-tracing structures, camera, the frame's typed parts, shading and direct lighting, in this
    // order. Throws an Exception naming the fault, before building anything, when the scene's camera
    // description cannot be rendered (CameraData::fault).
    void onFrame();

    // The typed parts of the current frame, filled once by onFrame from the view; empty before the
    // first frame.
    EngineParts const& parts() const noexcept { return mParts; }

    // Make the given part the frame's one (null for none); the view names it from then on.
    void setCamera(AutoPtr<Abstract::Camera> newCamera);
    // Also makes the sampler's special pixel sampler the frame's one.
    void setRandomSampler(AutoPtr<Abstract::RandomSampler> newSampler);
    void setImagePreFilter(AutoPtr<Abstract::ImagePreFilter> newFilter);

    // The render regions drawn in the frame-buffer window.
    SharedPtr<Abstract::ImportanceModifier> multiregionModifier;
    // The core's distributed-rendering object, which the frame road prepares before and ends after
    // every frame; null for a session made without a core.
    DistributedRender* distributedRender = nullptr;
    ICore::AdditionalInfo additionalInfo;

private:
    // The session's cores, which the view names from the start and onFrame sets up every frame.
    // They go in the reverse of this order, after the per-frame parts, which may point into them.
    RaytracingCore mRaytracingCore;
    ShadingCore mShadingCore;
    DirectLightingCore mDirectLightingCore;
    AutoPtr<Abstract::Camera> mCamera;
    AutoPtr<Abstract::RandomSampler> mRandomSampler;
    AutoPtr<Abstract::PixelSampler> mSpecialSampler;
    AutoPtr<Abstract::ImagePreFilter> mImagePreFilter;
    EngineParts mParts;
};

} // namespace Tessra
