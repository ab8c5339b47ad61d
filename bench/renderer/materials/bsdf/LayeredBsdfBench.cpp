/*
 * Times getMetrics on a glossy base material, bare or under one, two or four glossy layers.
 * Session provides the scene and interface that a shading context is built from, and fakes a ray
 * hit on a surface facing +z. Materials and context are made once, outside the loop, so the
 * figures exclude their construction.
 */
#include "renderer/core/InternalInterface.h"
#include "renderer/materials/LayeredMtl.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/Scene.h"
#include "renderer/shadingContext/TextureCache.h"

#include <benchmark/benchmark.h>

namespace Tessra {
namespace {

// A render session as far as the BSDFs reach into it.
struct Session {
    Session() : session(&scene, nullptr, nullptr, nullptr, ICore::AdditionalInfo(), nullptr, nullptr) {
        session.raytracingCore = &core;
    }

    ShadeContext hit(Abstract::Material* const material) {
        ShadeContext context(ShadingParts::of(&session), 0);
        context.rayType = RayType::REFLECT;
        // The direction's negative z makes the ray run against the +z normals set below, so it
        // strikes the front side.
        context.ray.direction = normalize(Dir(0.3f, 0.1f, -1.f));
        context.hit.setShadingNormal(Dir(0.f, 0.f, 1.f));
        context.hit.setGeometryNormal(Dir(0.f, 0.f, 1.f));
        context.interpolatedNormal = Dir(0.f, 0.f, 1.f);
        context.material = material;
        return context;
    }

    // The order matters: session receives the addresses of scene and core, so it is declared last,
    // which constructs it after them and destroys it before them.
    Scene scene;
    RaytracingCore core;
    InternalInterface session;
};

SharedPtr<IMaterial> glossy(float const glossiness, BsdfLobeType const lobe) {
    NativeMtlData data;
    data.diffuse.setColor(Rgb(0.4f, 0.3f, 0.2f));
    data.reflectColor.setColor(Rgb(1.f));
    data.reflectIor.setColor(Rgb(1.5f));
    data.reflectGlossiness.setColor(Rgb(glossiness));
    data.bsdfType = lobe;
    return data.createMaterial();
}

// getMetrics per hit: argument 0 is the base material's own BSDF, n > 0 a layered material with
// n glossy layers of amount 0.5 over it.
void layeredMetrics(benchmark::State& state) {
    Session session;
    int const layerCount = int(state.range(0));
    SharedPtr<IMaterial> const base = glossy(0.6f, BsdfLobeType::Ggx);
    LayeredMtlData data;
    data.base = base;
    for (int i = 0; i < layerCount; ++i) {
        data.layers.push(LayeredMtlData::Layer{glossy(0.9f, BsdfLobeType::Phong), ColorOrMap(Rgb(0.5f))});
    }
    SharedPtr<IMaterial> const layered = data.createMaterial();
    // A plain pointer without ownership; base and layered keep the material alive through the
    // loop. With zero layers the bare base is measured.
    auto* const material = dynamic_cast<Abstract::Material*>(layerCount > 0 ? layered.get() : base.get());
    ShadeContext context = session.hit(material);
    TextureCache cache;
    for (auto _ : state) {
        // The context is reused, so what the previous call left is cleared first and every
        // iteration starts from the same state.
        context.bsdf.lobeCount = 0;
        context.bsdf.metricsValid = false;
        material->bsdf->getMetrics(context, cache);
        benchmark::DoNotOptimize(context.bsdf.scatterMean);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(layeredMetrics)->Arg(0)->Arg(1)->Arg(2)->Arg(4);

} // namespace
} // namespace Tessra
