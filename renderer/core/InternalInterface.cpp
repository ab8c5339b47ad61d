#include "renderer/core/InternalInterface.h"

#include "base/common/Exception.h"
#include "base/system/Resources.h"
#include "renderer/api/Settings.h"
#include "renderer/cameras/Camera.h"
#include "renderer/cameras/Cameras.h"
#include "renderer/colorMapping/PostProcessData.h"
#include "renderer/core/ComponentsFactory.h"
#include "renderer/denoising/ImagePreFilters.h"
#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/gi/GiSolvers.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/raytracing/GeometryFrame.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/renderElements/RenderElement.h"
#include "renderer/scene/Scene.h"
#include "renderer/shading/ShadingCore.h"


namespace Tessra {

InternalInterface::InternalInterface(Scene* const scene, Abstract::Settings* const settings,
                                     FrameBuffer* const frameBuffer, Abstract::Logger* const logger,
                                     ICore::AdditionalInfo const& additionalInfo, Stats* const stats,
                                     Scheduler* const scheduler)
    : additionalInfo(additionalInfo) {
    this->settings = settings;
    this->scene = scene;
    this->logger = logger;
    this->frameBuffer = frameBuffer;
    this->scheduler = scheduler;
    this->stats = stats;
    raytracingCore = &mRaytracingCore;
    shadingCore = &mShadingCore;
    directLightingCore = &mDirectLightingCore;
    environment = &mDirectLightingCore;
}

// The per-frame parts go first: they may point into the cores, which then go in the reverse of
// their declaration (the direct-lighting core, the shading core, the ray-tracing core).
InternalInterface::~InternalInterface() {
    setRandomSampler(AutoPtr<Abstract::RandomSampler>());
    setCamera(AutoPtr<Abstract::Camera>());
    setImagePreFilter(AutoPtr<Abstract::ImagePreFilter>());
    multiregionModifier = SharedPtr<Abstract::ImportanceModifier>();
    renderElements.dealloc();
}

void InternalInterface::onFrame() {
    // Step 0: a camera description no host should have handed over (a negative near limit, an empty
    // region, no blade polygon, ...) refuses the frame before any part, the displacement's camera
    // included, makes a ray from it.
    String const cameraFault = scene->getCamera().fault();
    if (!cameraFault.isEmpty()) {
        throw Exception("The scene's camera cannot be rendered: " + cameraFault);
    }

    // Step 1: entry i always describes element i of the frame buffer.
    Stack<SharedPtr<IRenderElement>, HeapAllocator, int> const elements = frameBuffer->layout().allElements();
    renderElements.resize(elements.size(), false);
    for (int i = 0; i < elements.size(); ++i) {
        renderElements[i] = dynamicPointerCast<Abstract::RenderElement>(elements[i]);
    }

    // Step 2: the sampling parts and the ray tracing, which the camera reads the scene box of.
    setImagePreFilter(ComponentsFactory::getImagePreFilter(*settings));
    colorMapping = ColorMapping(settings->getPostProcessData());
    imageSize = settings->getImageSize();
    setRandomSampler(ComponentsFactory::getRandomSampler(*settings, scheduler));
    raytracingCore->onFrame(GeometryFrame{*settings, *scene, runState, logger, stats, scheduler});
    setCamera(createCamera(imageSize, settings->getRenderRegion(), scene->getCamera(), false,
                           &raytracingCore->sceneBox()));

    // Step 3: every part the typed parts name is in place: they are filled once here and handed
    // on, the GI solvers the shading core makes keeping them for the frame.
    mParts = EngineParts::of(*this);
    shadingCore->onFrame(mParts.solver, settingsGiSolverChoice());
    directLightingCore->onFrame(*this, mParts.solver.shading);
}

void InternalInterface::setCamera(AutoPtr<Abstract::Camera> newCamera) {
    mCamera = std::move(newCamera);
    camera = mCamera.get();
}

// The special sampler goes before the sampler it came from.
void InternalInterface::setRandomSampler(AutoPtr<Abstract::RandomSampler> newSampler) {
    specialSampler = nullptr;
    mSpecialSampler = AutoPtr<Abstract::PixelSampler>();
    mRandomSampler = std::move(newSampler);
    randomSampler = mRandomSampler.get();
    if (mRandomSampler) {
        mSpecialSampler = mRandomSampler->getSpecialSampler();
        specialSampler = mSpecialSampler.get();
    }
}

void InternalInterface::setImagePreFilter(AutoPtr<Abstract::ImagePreFilter> newFilter) {
    mImagePreFilter = std::move(newFilter);
    imagePreFilter = mImagePreFilter.get();
}

} // namespace Tessra
