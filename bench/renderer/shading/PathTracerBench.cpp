/*
 * Measures the cost of shading one camera path in a closed, lit box. BoxScene owns the scene, the
 * settings and the ray-tracing, lighting and shading cores, and wires them into one session. Its
 * constructor prepares the cores for a frame in a fixed order; after that each shadePath call
 * shoots one ray from the centre and returns its brightness. The benchmark repeats that call and
 * also reports the mean brightness.
 */
#include "base/thread/Scheduler.h"
#include "renderer/api/Settings.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/gi/GiSolvers.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/Scene.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/shading/ShadingCore.h"
#include "renderer/shadingContext/ShadeResult.h"
#include "renderer/stats/Stats.h"
#include "tests/support/GeometryFrameOf.h"
#include "tests/support/MapSettings.h"
#include "tests/support/QuadScene.h"
#include "tests/support/Samplers.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace Tessra;

namespace {

// A closed diffuse box from -1 to 1 (albedo 0.6, faces pointing in) with one square area light
// under its ceiling, and the cores of a render session over it.
class BoxScene {
public:
    // The session is given the addresses of the scheduler, scene, settings and statistics, so
    // these are declared before it. The cores are declared after it and are linked in the body,
    // once they exist.
    explicit BoxScene(bool const pathTraceEverything)
        : scheduler("bench", Scheduler::WORKER_PRIORITY_NORMAL),
          session(&scene, &settings, nullptr, nullptr, ICore::AdditionalInfo(), &stats, &scheduler) {
        settings.setValue<SettingId::ShadingPrimarySolver>(0);
        session.raytracingCore = &raytracing;
        session.directLightingCore = &lighting;
        // One object serves as both the direct lighting core and the environment.
        session.environment = &lighting;
        session.shadingCore = &shading;
        scene.setBackground(ColorOrMap(Rgb(0.f)));

        GeometryGroup& box = Testing::addGroup(scene);
        Testing::addClosedBox(box);
        Testing::addInstance(box, Testing::diffuseMaterial(Rgb(0.6f)), &node);

        GeometryGroup& light = Testing::addGroup(scene);
        Testing::addCeilingLight(light);
        Testing::addInstance(light, Testing::diffuseMaterial(Rgb(0.f), 10.f), &node);

        settings.setValue<SettingId::GeometryAccelerationStructure>(AccelerationStructureType::BvhSAH);
        // The geometry is complete at this point, and the ray-tracing core takes it before shading
        // and lighting are set up. The precompute step comes last because it works on the frame
        // that lighting.onFrame has just received.
        raytracing.onFrame(Testing::geometryFrameOf(session));
        shading.onFrame(SolverParts::of(session), settingsGiSolverChoice());
        lighting.onFrame(session, ShadingParts::of(&session));
        lighting.precompute();
        if (pathTraceEverything) {
            // Must follow shading.onFrame, which is given the solver choice from the settings.
            // Both solvers are replaced by null pointers, so no GI solver is left to take over a
            // bounce.
            shading.installSolvers(SharedPtr<Abstract::PrimaryGiSolver>(), SharedPtr<Abstract::GiSolver>());
        }
    }

    // Shades one path from the centre of the box in a direction from the sampler.
    float shadePath() {
        Vector2 u;
        sampler.getR2(RandomId::Camera, 1, &u);
        // A uniform cosine between -1 and 1 spreads directions evenly over the sphere: u.x = 0.5
        // gives a cosine of 0 and a sine of 1, a horizontal ray. The max below keeps rounding from
        // putting a negative number under the root.
        float const cosTheta = 1.f - 2.f * u.x;
        float const sinTheta = std::sqrt(std::max(0.f, 1.f - cosTheta * cosTheta));
        float const phi = 6.2831853f * u.y;
        ShadeContext context(ShadingParts::of(&session), 0, &sampler);
        context.ray =
            LimitedRay(Ray(Pos(0.f, 0.f, 0.f), Dir(sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta)), 0.f,
                       std::numeric_limits<float>::infinity());
        context.rayType = RayType::DIRECT;
        ShadeResult result;
        shading.sRay(true, context, result, nullptr);
        // The colours set for the box, light and background are grey, so one channel is enough.
        return result.beauty().g;
    }

    Scheduler scheduler;
    Scene scene;
    Testing::MapSettings settings;
    Stats stats;
    Testing::XorshiftSampler sampler;
    InternalInterface session;
    RaytracingCore raytracing;
    DirectLightingCore lighting;
    ShadingCore shading;
    int node = 0;
};

// Shaded camera paths per second on one core. Arg 0: path tracing as the primary GI solver
// (direct light and one bounce of emission); arg 1: every bounce path-traced in full.
void BM_ShadedPaths(benchmark::State& state) {
    // The descriptors must exist before the box is built; the inner scope destroys the box before
    // they are shut down.
    PropertyDescriptor::init();
    {
        BoxScene box(state.range(0) != 0);
        double sum = 0.;
        for (auto _ : state) {
            sum += box.shadePath();
        }
        // Using the sum keeps the compiler from dropping the shading work as unused.
        benchmark::DoNotOptimize(sum);
        // The average brightness per path does not depend on speed, so a shift in it between
        // builds points to changed shading and not just changed timing.
        state.counters["mean"] = benchmark::Counter(sum / double(state.iterations()));
        state.SetItemsProcessed(state.iterations());
    }
    PropertyDescriptor::shutdown();
}
BENCHMARK(BM_ShadedPaths)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
