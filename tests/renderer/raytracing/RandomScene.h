#pragma once

#include "base/common/SharedPtr.h"
#include "base/math/AffineTm.h"
#include "renderer/api/IMaterialSet.h"
#include "renderer/api/Settings.h"
#include "renderer/frame/RunState.h"
#include "renderer/raytracing/GeometryFrame.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/structs/Ray.h"
#include "renderer/structs/RayType.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

// A generated scene for ray-tracing tests and benchmarks, with a brute-force reference that tests
// every primitive of every instance.
namespace Tessra::Testing {

struct RandomSceneOptions {
    std::uint32_t seed = 1;
    // Groups of triangles; each has static and moving triangles in the object box [-1, 1]^3.
    int triangleGroups = 3;
    int staticTriangles = 200;
    int movingTriangles = 40;
    // Edge length of the triangles, in object units.
    float triangleSize = 0.3f;
    // One group holding the unit sphere, if true.
    bool sphereGroup = true;
    // Instances of every group, placed in the world box [-extent, extent]^3.
    int instancesPerGroup = 4;
    float extent = 10.f;
    // Every second instance moves (over 2 or 3 transform samples, by turns), if true.
    bool movingInstances = true;
};

// One hit of the reference.
struct ReferenceHit {
    float distance = 0.f;
    Abstract::Primitive const* primitive = nullptr;
    SceneInstance const* instance = nullptr;
};

// An opaque material without BSDF.
class RandomSceneMaterial : public Abstract::Material {
public:
    String name() const override { return String("RandomSceneMaterial"); }
    void onFrame(Abstract::Settings*) override {}
    bool exportMtl(IResourceManager&, XmlWriterNode&) const override { return false; }
};

class RandomScene {
public:
    // Material id 0 is visible to every ray type, material id 1 not to reflected rays.
    static constexpr std::int32_t REFLECT_INVISIBLE_ID = 1;

    RandomScene(RandomSceneOptions const& options, Abstract::Settings* settings)
        : settings(*settings),
          material(makeSharedPtr<RandomSceneMaterial>()),
          mRng(options.seed),
          mExtent(options.extent) {
        for (int g = 0; g < options.triangleGroups; ++g) {
            GeometryGroup& group = addGroup();
            for (int i = 0; i < options.staticTriangles; ++i) {
                addTriangle(group, options.triangleSize, 0);
            }
            for (int i = 0; i < options.movingTriangles; ++i) {
                addTriangle(group, options.triangleSize, 2 + i % 2);
            }
            addInstances(group, options);
        }
        if (options.sphereGroup) {
            GeometryGroup& group = addGroup();
            SphereData sphere;
            sphere.materialId = 0;
            group.addPrimitive(sphere);
            addInstances(group, options);
        }
    }

    // A group of the scene with every instance given the two material sets.
    GeometryGroup& addGroup() {
        return *dynamic_cast<GeometryGroup*>(scene.addGeomGroup(scene.nextGroupId--));
    }

    SceneInstance& addInstance(GeometryGroup& group, AnimatedType<AffineTm> const& tm) {
        auto& instance = *dynamic_cast<SceneInstance*>(group.addInstance(tm, nullptr, nullptr));
        IMaterialSet visible;
        visible.materials[0] = material;
        instance.addMaterial(visible);
        IMaterialSet noReflections = visible;
        noReflections.visible[int(RayType::REFLECT)] = false;
        instance.addMaterial(noReflections);
        return instance;
    }

    // A ray from a random point of the world box towards a random direction.
    LimitedRay randomRay(std::mt19937& rng) const {
        std::uniform_real_distribution<float> coordinate(-mExtent * 1.2f, mExtent * 1.2f);
        std::normal_distribution<float> gauss;
        Dir direction;
        do {
            direction = Dir(gauss(rng), gauss(rng), gauss(rng));
        } while (dot(direction, direction) < 1e-6f);
        return LimitedRay(Ray(Pos(coordinate(rng), coordinate(rng), coordinate(rng)), normalize(direction)), 0.f,
                          std::numeric_limits<float>::infinity(), 0.f);
    }

    // Every hit of the world ray at the time, by distance.
    std::vector<ReferenceHit> allHits(LimitedRay const& worldRay, float const time, RayType const rayType) const {
        std::vector<ReferenceHit> hits;
        for (GeometryGroup const* const group : scene.geometryGroups) {
            for (SceneInstance const* const instance : group->instances) {
                LimitedRay const ray = toObject(worldRay, *instance, time);
                for (Abstract::Primitive const* const primitive : group->primitives) {
                    if (!instance->getMaterial(primitive->materialId, rayType)) {
                        continue;
                    }
                    HitGeometry hit;
                    if (primitive->intersect(time, ray, *group, hit)) {
                        hits.push_back({hit.distance(), primitive, instance});
                    }
                }
            }
        }
        std::sort(hits.begin(), hits.end(), [](auto const& a, auto const& b) { return a.distance < b.distance; });
        return hits;
    }

    std::optional<ReferenceHit> closestHit(LimitedRay const& worldRay, float const time, RayType const rayType) const {
        std::vector<ReferenceHit> const hits = allHits(worldRay, time, rayType);
        if (hits.empty()) {
            return std::nullopt;
        }
        return hits.front();
    }

    // What the ray-tracing core and its structure builders read of a frame over the scene: no
    // logger, statistics or scheduler.
    GeometryFrame frame() { return GeometryFrame{settings, scene, runState}; }

    // A context for rays through the core (null: through the structures alone) over the scene.
    ShadeContext context(RaytracingCore* const core) const {
        ShadingParts parts;
        parts.raytracingCore = core;
        parts.scene = &scene;
        return ShadeContext(parts, 0);
    }

    Abstract::Settings& settings;
    Scene scene;
    // A test stops or cancels the frame through it.
    RunState runState;
    SharedPtr<IMaterial> material;

private:
    static LimitedRay toObject(LimitedRay const& worldRay, SceneInstance const& instance, float const time) {
        AffineTm const w = instance.worldToObject.evaluate(time);
        Float4 const origin = w.transformPoint(Float4(worldRay.origin.x, worldRay.origin.y, worldRay.origin.z, 0.f));
        Dir const& d = worldRay.direction;
        LimitedRay ray = worldRay;
        ray.origin = Pos(origin[0], origin[1], origin[2]);
        ray.direction = Dir(w[0][0] * d.x + w[0][1] * d.y + w[0][2] * d.z, w[1][0] * d.x + w[1][1] * d.y + w[1][2] * d.z,
                            w[2][0] * d.x + w[2][1] * d.y + w[2][2] * d.z);
        return ray;
    }

    float uniform(float const low, float const high) { return std::uniform_real_distribution<float>(low, high)(mRng); }

    std::int32_t addVertex(GeometryGroup& group, Pos const& p) {
        group.vertices.push(p);
        return group.vertices.size() - 1;
    }

    // A triangle of the given size somewhere in [-1, 1]^3: static with 0 samples, else moving
    // over that many samples.
    void addTriangle(GeometryGroup& group, float const size, int const samples) {
        auto corner = [&](Pos const& base) {
            return Pos(base.x + uniform(-size, size), base.y + uniform(-size, size), base.z + uniform(-size, size));
        };
        if (group.normals.size() == 0) {
            group.normals.push(Dir(0.f, 0.f, 1.f));
        }
        TriangleData data;
        data.materialId = std::uniform_int_distribution<std::int32_t>(0, 4)(mRng) == 0 ? REFLECT_INVISIBLE_ID : 0;
        Pos base(uniform(-1.f, 1.f), uniform(-1.f, 1.f), uniform(-1.f, 1.f));
        auto triplet = [&](Pos const& at) {
            return IndexTriplet(addVertex(group, corner(at)), addVertex(group, corner(at)), addVertex(group, corner(at)));
        };
        if (samples == 0) {
            data.vertexIndices.staticValue() = triplet(base);
            data.normalIndices.staticValue() = IndexTriplet(0, 0, 0);
        } else {
            data.vertexIndices.samples().resize(samples, false);
            data.normalIndices.samples().resize(samples, false);
            for (int k = 0; k < samples; ++k) {
                data.vertexIndices.sample(k) = triplet(base);
                data.normalIndices.sample(k) = IndexTriplet(0, 0, 0);
                base = Pos(base.x + uniform(-0.2f, 0.2f), base.y + uniform(-0.2f, 0.2f), base.z + uniform(-0.2f, 0.2f));
            }
        }
        group.addPrimitive(data);
    }

    // A rotation about z by the angle, a shear of x by z, a uniform scale and a translation.
    static AffineTm transform(float const angle, float const scale, Pos const& at) {
        float const c = std::cos(angle);
        float const s = std::sin(angle);
        return AffineTm(Float4(scale * c, -scale * s, 0.3f * scale, at.x), Float4(scale * s, scale * c, 0.f, at.y),
                        Float4(0.f, 0.f, scale, at.z));
    }

    void addInstances(GeometryGroup& group, RandomSceneOptions const& options) {
        for (int i = 0; i < options.instancesPerGroup; ++i) {
            float angle = uniform(0.f, 6.2831853f);
            float scale = uniform(0.5f, 3.f);
            Pos at(uniform(-mExtent, mExtent), uniform(-mExtent, mExtent), uniform(-mExtent, mExtent));
            AnimatedType<AffineTm> tm(transform(angle, scale, at));
            if (options.movingInstances && i % 2 == 1) {
                // Motion over the shutter: 2 or 3 samples by turns, so sample counts differ.
                int const samples = 2 + (i / 2) % 2;
                tm.samples().resize(samples, false);
                for (int k = 0; k < samples; ++k) {
                    tm.sample(k) = transform(angle, scale, at);
                    angle += uniform(-0.4f, 0.4f);
                    scale *= uniform(0.9f, 1.1f);
                    at = Pos(at.x + uniform(-1.f, 1.f), at.y + uniform(-1.f, 1.f), at.z + uniform(-1.f, 1.f));
                }
            }
            addInstance(group, tm);
        }
    }

    std::mt19937 mRng;
    float mExtent;
};

} // namespace Tessra::Testing
