#pragma once

#include "renderer/api/Settings.h"
#include "renderer/colorMapping/ColorMapping.h"
#include "renderer/materials/bsdf/DiffuseLobe.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/materialModel/Bsdf.h"
#include "renderer/scene/materialModel/Map.h"
#include "renderer/scene/materialModel/Material.h"
#include "tests/support/Maps.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace Tessra::Testing {

// Answers every setting id with one value and remembers the id asked for.
class OneValueSettings : public Abstract::Settings {
public:
    explicit OneValueSettings(Property const& value) : value(value) {}

    Property get(int const id) const override {
        lastId = id;
        return value;
    }
    void set(int, Property const&) override {}

    Property value;
    mutable int lastId = -1;
};

// The parts of a frame that materials and BSDFs reach through a context: the ray-tracing core
// with its normal limits, the scene and the colour mapping. Contexts made by hit() face +z with the
// ray coming straight down.
class MaterialSession {
public:
    MaterialSession() {
        parts.raytracingCore = &core;
        parts.scene = &scene;
        parts.colorMapping = &colorMapping;
    }

    // A limit of the given angle in degrees.
    static AngleLimit limitOf(float const degrees) {
        float const radians = degrees * 3.14159265f / 180.f;
        return AngleLimit{std::cos(radians), std::sin(radians)};
    }

    ShadeContext hit(RayType const rayType = RayType::BASE) {
        ShadeContext context(parts, 0);
        context.rayType = rayType;
        context.ray.direction = Dir(0.f, 0.f, -1.f);
        context.hit.setShadingNormal(Dir(0.f, 0.f, 1.f));
        context.hit.setGeometryNormal(Dir(0.f, 0.f, 1.f));
        context.interpolatedNormal = Dir(0.f, 0.f, 1.f);
        return context;
    }

    Scene scene;
    RaytracingCore core;
    ColorMapping colorMapping;
    ShadingParts parts;
};

// A BSDF whose metrics are set by the test; it records what the context held when it was asked.
class StubBsdf : public Abstract::Bsdf {
public:
    struct Lobe {
        WideRGB weight;
        float roughness;
    };

    void getMetrics(ShadeContext& context, TextureCache&) const override {
        ++calls;
        seenMaterial = context.material;
        seenNormal = context.hit.shadingNormal();
        seenLobeCount = context.bsdf.lobeCount;
        seenMetricsValid = context.bsdf.metricsValid;
        seenMediaCount = context.media.count;
        BsdfContext& metrics = context.bsdf;
        metrics.diffuse = diffuse;
        metrics.translucency = translucency;
        metrics.reflect = reflect;
        metrics.refract = refract;
        for (Lobe const& lobe : lobes) {
            DiffuseLobe& added = metrics.addLobe<DiffuseLobe>();
            added.setUp(1.f, lobe.weight, Dir(0.f, 0.f, 1.f));
            added.weight.w = lobe.roughness;
        }
    }
    int sample(BsdfContext const&, Dir const&, Iterator<Vector2 const>, int, Iterator<Dir>, Iterator<BsdfComponents>,
               Iterator<float>) const override {
        return 0;
    }
    void transportedCos(BsdfContext const&, Dir const&, Iterator<Dir const>, int, Iterator<BsdfComponents>,
                        Iterator<float>) const override {}
    int deltaSample(BsdfContext const&, Dir const&, Iterator<float const>, int, Iterator<Dir>,
                    Iterator<WideRGB>) const override {
        return 0;
    }

    WideRGB diffuse;
    WideRGB translucency;
    WideRGB reflect;
    WideRGB refract;
    std::vector<Lobe> lobes;
    mutable int calls = 0;
    mutable Abstract::Material* seenMaterial = nullptr;
    mutable Dir seenNormal;
    mutable int seenLobeCount = -1;
    mutable bool seenMetricsValid = true;
    mutable int seenMediaCount = -1;
};

// An opaque core material with fixed custom shading and a StubBsdf; it records its frames and
// normal perturbations. With `bumps` set, perturbNormal replaces the shading normal by bumpNormal.
class ProbeMaterial : public Abstract::Material {
public:
    explicit ProbeMaterial(WideRGB const& shade = WideRGB(), std::vector<ProbeMaterial const*>* frames = nullptr)
        : shade(shade), frames(frames) {
        opacity.setColor(Rgb(1.f));
        bsdf = makeAutoPtr<StubBsdf>();
    }

    String name() const override { return "ProbeMaterial"; }
    WideRGB customShade(ShadeContext const&) override {
        ++shades;
        return shade;
    }
    void perturbNormal(ShadeContext& context) override {
        ++perturbations;
        if (bumps) {
            context.hit.setShadingNormal(bumpNormal);
        }
    }
    void onFrame(Abstract::Settings*) override {
        if (frames) {
            frames->push_back(this);
        }
    }
    bool exportMtl(IResourceManager&, XmlWriterNode&) const override { return false; }

    StubBsdf& stub() { return static_cast<StubBsdf&>(*bsdf); }

    WideRGB shade;
    std::vector<ProbeMaterial const*>* frames;
    bool bumps = false;
    Dir bumpNormal;
    int shades = 0;
    int perturbations = 0;
};

inline float angleBetween(Dir const& a, Dir const& b) {
    float const c = dot(a, b) / (length(a) * length(b));
    return std::acos(c > 1.f ? 1.f : (c < -1.f ? -1.f : c)) * 180.f / 3.14159265f;
}

} // namespace Tessra::Testing
