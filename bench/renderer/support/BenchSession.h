#pragma once

#include "base/thread/Scheduler.h"
#include "bench/renderer/support/BenchCamera.h"
#include "renderer/core/ComponentsFactory.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/denoising/ImagePreFilters.h"
#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/gi/GiSolvers.h"
#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/shading/ShadingCore.h"
#include "renderer/stats/Stats.h"
#include "tests/support/GeometryFrameOf.h"
#include "tests/support/MapSettings.h"
#include "tests/support/PinholeCamera.h"
#include "tests/support/QuadScene.h"

namespace Tessra::Bench {

// A render session over a scene the bench fills, with a frame buffer and the cores, on all workers:
// the built-in settings with the image size and pass limit given, adaptivity off, a black background.
class BenchSession {
public:
    BenchSession(Pixel const imageSize, int const passes)
        : scheduler("bench", Scheduler::WORKER_PRIORITY_NORMAL),
          frameBuffer(&stats, false),
          session(&scene, &settings, &frameBuffer, nullptr, ICore::AdditionalInfo(), &stats, &scheduler) {
        settings.setValue<SettingId::AdaptivityEnable>(false);
        settings.setValue<SettingId::ImageWidth>(imageSize.x);
        settings.setValue<SettingId::ImageHeight>(imageSize.y);
        settings.setValue<SettingId::ProgressivePassLimit>(passes);
        session.raytracingCore = &raytracing;
        session.directLightingCore = &lighting;
        session.environment = &lighting;
        session.shadingCore = &shading;
        session.imageSize = imageSize;
        scene.setBackground(ColorOrMap(Rgb(0.f)));
    }

    // The room's camera, the frame's random sampler and the image pre-filter.
    void setUpSampling() {
        session.setCamera(makeAutoPtr<Testing::PinholeCamera>(session.imageSize, EYE));
        session.setRandomSampler(ComponentsFactory::getRandomSampler(*session.settings, session.scheduler));
        session.setImagePreFilter(ComponentsFactory::getImagePreFilter(*session.settings));
    }

    // The frame's set-up over the scene as the bench filled it: frame buffer, ray tracing, shading
    // (the GI solvers), lights and sampling.
    void setUpFrame() {
        Stack<SharedPtr<IRenderElement>> elements;
        frameBuffer.initFb(&settings, elements);
        raytracing.onFrame(Testing::geometryFrameOf(session));
        shading.onFrame(SolverParts::of(session), settingsGiSolverChoice());
        lighting.onFrame(session, ShadingParts::of(&session));
        lighting.precompute();
        setUpSampling();
    }

    GeometryGroup& group() { return Testing::addGroup(scene); }

    void instance(GeometryGroup& geometry, SharedPtr<NativeMtl> const& surface) {
        Testing::addInstance(geometry, surface, &node);
    }

    Scheduler scheduler;
    Scene scene;
    Testing::MapSettings settings;
    Stats stats;
    FrameBuffer frameBuffer;
    InternalInterface session;
    RaytracingCore raytracing;
    DirectLightingCore lighting;
    ShadingCore shading;
    int node = 0;
};

} // namespace Tessra::Bench
