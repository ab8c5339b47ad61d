#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/raytracing/embree/EmbreeCommit.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "tests/renderer/raytracing/CoreFixtures.h"
#include "tests/renderer/raytracing/RandomScene.h"
#include "tests/support/MapSettings.h"
#include "tests/support/SessionLibraries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new SessionLibraries);

namespace {

constexpr int RAY_COUNT = 100000;

// One copy of the random scene with its own core: the accelerators reorder the groups' primitive
// arrays, so each gets a scene of its own, built from the same seed.
struct Accelerated {
    // `unfiltered`: every Embree mesh loses its deciding intersection filter, so that closest-hit
    // queries decide each closest hit after the traversal and trace again where the filter would
    // have rejected it (a hidden triangle, the self-hit rule).
    Accelerated(RandomSceneOptions const& options, int const accelerator, bool const unfiltered = false)
        : scene(options, &settings) {
        // Half-transparent surfaces block nothing, so that every hit along a ray is listed.
        auto* const material = dynamic_cast<Abstract::Material*>(scene.material.get());
        material->opaque = false;
        material->opacity.wideAlbedo = WideRGB(0.5f);
        settings.setProperty(SettingId::GeometryAccelerationStructure, Abstract::Settings::Property::makeInt(accelerator));
        core.onFrame(scene.frame());
        if (unfiltered) {
            std::set<RTCScene> changed;
            for (auto const& [key, mesh] : core.embreeScene().meshes) {
                mesh->setIntersectFilter(false, changed);
            }
            for (RTCScene const changedScene : changed) {
                commitScene(changedScene);
            }
        }
    }

    // (instance id, primitive id) of every listed hit, sorted.
    std::vector<std::pair<std::uint64_t, std::int64_t>> allHits(LimitedRay const& ray, float const time,
                                                                RayType const rayType) {
        ShadeContext context = makeContext(ray, time, rayType);
        HitInfo hits[IntersectAllData::HIT_LIST_CAPACITY];
        int const count = core.intersectAll(context, hits);
        std::vector<std::pair<std::uint64_t, std::int64_t>> result;
        for (int i = 0; i < count; ++i) {
            result.emplace_back(hits[i].instance->getId(), hits[i].primitive->primitiveId);
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    float closest(LimitedRay const& ray, float const time, RayType const rayType) {
        ShadeContext context = makeContext(ray, time, rayType);
        return core.intersect(context) ? context.hit.distance() : -1.f;
    }

    ShadeContext makeContext(LimitedRay const& ray, float const time, RayType const rayType) {
        ShadeContext context = scene.context(&core);
        context.ray = ray;
        context.time = time;
        context.rayType = rayType;
        return context;
    }

    MapSettings settings;
    RandomScene scene;
    RaytracingCore core;
};

// Closest hits and hit lists of random rays through both accelerators and Embree without deciding
// intersection filters, against brute force.
void expectAgreement(RandomSceneOptions const& options) {
    Accelerated own(options, 1);
    Accelerated embree(options, 2);
    Accelerated unfiltered(options, 2, true);
    // The random triangles mix both material ids, so every mesh needs its filter.
    for (auto const& [key, mesh] : embree.core.embreeScene().meshes) {
        ASSERT_TRUE(mesh->intersectFiltered);
    }
    RandomScene const& reference = own.scene;
    // Moving instances make Embree trace motion segments; still ones are flattened.
    EmbreeSceneAcc const& acc = embree.core.embreeScene();
    if (options.movingInstances) {
        ASSERT_GE(acc.segment.count, 1);
    } else {
        ASSERT_TRUE(std::any_of(acc.meshes.begin(), acc.meshes.end(),
                                [](auto const& entry) { return !entry.second->isInstanced(); }));
    }

    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> unit(0.f, 0.99999f);
    int hitRays = 0;
    int comparedLists = 0;
    int failures = 0;
    for (int i = 0; i < RAY_COUNT && failures < 10; ++i) {
        LimitedRay const ray = reference.randomRay(rng);
        float const time = unit(rng);
        RayType const rayType = i % 4 == 0 ? RayType::REFLECT : RayType::DIRECT;
        std::vector<ReferenceHit> const expected = reference.allHits(ray, time, rayType);
        float const want = expected.empty() ? -1.f : expected.front().distance;
        float const tolerance = 1e-5f * std::max(1.f, std::fabs(want));
        for (Accelerated* const accelerated : {&own, &embree, &unfiltered}) {
            float const got = accelerated->closest(ray, time, rayType);
            bool const same = want < 0.f ? got < 0.f : std::fabs(got - want) <= tolerance;
            if (!same) {
                ++failures;
                ADD_FAILURE() << "ray " << i
                              << (accelerated == &own ? " own BVH " : accelerated == &embree ? " Embree " : " unfiltered ")
                              << got << " instead of " << want;
            }
        }
        hitRays += want >= 0.f;
        if (int(expected.size()) < IntersectAllData::HIT_LIST_CAPACITY) {
            std::vector<std::pair<std::uint64_t, std::int64_t>> wanted;
            for (ReferenceHit const& hit : expected) {
                wanted.emplace_back(hit.instance->getId(), hit.primitive->primitiveId);
            }
            std::sort(wanted.begin(), wanted.end());
            for (Accelerated* const accelerated : {&own, &embree, &unfiltered}) {
                if (accelerated->allHits(ray, time, rayType) != wanted) {
                    ++failures;
                    ADD_FAILURE() << "ray " << i
                                  << (accelerated == &own ? " own BVH" : accelerated == &embree ? " Embree" : " unfiltered")
                                  << ": another set of hits, " << wanted.size() << " expected";
                }
            }
            ++comparedLists;
        }
    }
    EXPECT_EQ(failures, 0);
    // The rays meet the scene often enough for the comparison to mean something.
    EXPECT_GT(hitRays, RAY_COUNT / 10);
    EXPECT_GT(comparedLists, RAY_COUNT * 9 / 10);
}

TEST(RaytracingParityTest, OwnBvhEmbreeAndBruteForceAgree) {
    RandomSceneOptions options;
    options.seed = 7;
    expectAgreement(options);
}

// Still instances: Embree holds flattened meshes in the segment scene itself.
TEST(RaytracingParityTest, AgreeWithStillInstances) {
    RandomSceneOptions options;
    options.seed = 11;
    options.movingInstances = false;
    options.movingTriangles = 0;
    expectAgreement(options);
}

} // namespace
