#include "base/math/Bitmap.h"
#include "base/thread/Scheduler.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/scene/Scene.h"
#include "renderer/lights/EnviroBitmap.h"
#include "renderer/lights/EnviroRadiance.h"
#include "renderer/scene/materialModel/Map.h"
#include "renderer/shadingContext/IShadeContext.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace Tessra {
namespace {

Scheduler& benchScheduler() {
    static Scheduler scheduler("EnviroLightBench", Scheduler::WORKER_PRIORITY_NORMAL);
    return scheduler;
}

// A procedural sky: a blue gradient over the horizon, a grey ground and a bright lobe around a
// sun direction, as cheap as a simple environment map lookup.
class GradientSky : public Abstract::Map {
public:
    Rgb evalColor(IShadeContext const& context, TextureCache*, float& alpha) const override {
        alpha = 1.f;
        Dir const d = context.getRay().direction;
        if (d.z < 0.f) {
            return Rgb(0.2f, 0.2f, 0.2f);
        }
        float const sun = std::pow(std::max(0.f, d.x * 0.6f + d.z * 0.8f), 64.f) * 50.f;
        return Rgb(0.3f + 0.2f * d.z + sun, 0.5f + 0.2f * d.z + sun, 0.9f + sun);
    }
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override {
        return evalColor(context, cache, alpha).average();
    }
    Dir evalBump(IShadeContext const&, TextureCache*) const override { return Dir(); }
    bool exportMap(IResourceManager&, XmlWriterNode&) const override { return false; }
    String name() const override { return "GradientSky"; }
};

// The environment bitmap of "lights.envResolution" 1000 (1410 x 709 pixels) filled from the map;
// argument 1 fills on the scheduler, 0 on the calling thread alone.
void fillEnvironmentBitmap(benchmark::State& state) {
    Scene scene;
    scene.setBackground(ColorOrMap(makeSharedPtr<GradientSky>(), Rgb()));
    Scheduler* const scheduler = state.range(0) != 0 ? &benchScheduler() : nullptr;
    // The frame the background map is evaluated in.
    InternalInterface frame(&scene, nullptr, nullptr, nullptr, ICore::AdditionalInfo(), nullptr, scheduler);
    EnviroRadiance const environment(scene, ShadingParts::of(&frame));
    Bitmap<WideRGB, true> bitmap(enviroBitmapSize(1000));
    for (auto _ : state) {
        renderEnviroBitmap(environment, scheduler, bitmap);
        benchmark::DoNotOptimize(bitmap.data());
    }
    state.SetItemsProcessed(state.iterations() * bitmap.pixelCount());
}
BENCHMARK(fillEnvironmentBitmap)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace Tessra
