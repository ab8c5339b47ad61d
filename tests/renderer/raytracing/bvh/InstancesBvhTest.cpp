/*
 * Traces rays through a two-level structure, a tree over instances above one structure per
 * geometry group, and checks the hits against brute force or against stacks of panes whose
 * distances are known. A test fills a scene, lets the SAH builder turn the scene's frame into an
 * InstancesBvh, then calls allIntersections with a fresh ShadeContext. The hit data passed along
 * picks the mode: an empty one leaves the closest hit in the context, one with a list collects
 * hits there. Scene changes that affect geometry or instances must come before the build, and a
 * context serves one trace because tracing can shorten its ray.
 */
#include "renderer/raytracing/bvh/InstancesBvh.h"

#include "base/common/Exception.h"
#include "renderer/raytracing/HitInfo.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/bvh/Bvh.h"
#include "renderer/raytracing/bvh/InstancesSahBvhBuilder.h"
#include "tests/renderer/raytracing/bvh/BvhFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

using namespace Tessra;
using namespace Tessra::Testing;

// Runs during static initialization, so the environment is registered before the tests start.
// GoogleTest owns the object and deletes it.
static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

namespace {

using Property = Abstract::Settings::Property;
// The pane tests below need a value from 31 to 40: the list must hold 30 panes and a wall, and a
// stack of 40 panes must be able to fill it.
constexpr int CAPACITY = IntersectAllData::HIT_LIST_CAPACITY;

// The scene's shared material as the type whose opacity settings tests change. The reference cast
// throws std::bad_cast if the object is of another type.
Abstract::Material& materialOf(RandomScene& scene) {
    return dynamic_cast<Abstract::Material&>(*scene.material.get());
}

// The own structures of a scene built as a frame builds them, with the ray-tracing core whose
// finalize resolves non-opaque hits.
class TracedScene {
public:
    TracedScene(RandomSceneOptions const& options, Abstract::Settings* settings) : scene(options, settings) {}

    // Takes a new frame on each call, so changes made to the scene since the last build are seen.
    // The same bvh is filled again, which lets tests check what a stopped or failing build leaves
    // of an earlier one.
    void build() {
        GeometryFrame const frame = scene.frame();
        InstancesSahBvhBuilder builder(frame);
        builder.build(frame, &core, bvh);
    }

    // Returns a new context for each trace. Reusing one would carry over the hit and the shortened
    // far limit of the trace before.
    ShadeContext context(LimitedRay const& ray, float const time, RayType const rayType) {
        ShadeContext result = scene.context(&core);
        result.ray = ray;
        result.time = time;
        result.rayType = rayType;
        return result;
    }

    RandomScene scene;
    RaytracingCore core;
    InstancesBvh bvh;
};

// Relative above a magnitude of 1, absolute below it: at distance 20 the two may differ by 2e-4,
// at 0.1 by 1e-5. The slack is needed because the brute-force distance need not be rounded as the
// traced one is.
bool sameDistance(float const a, float const b) {
    return std::abs(a - b) <= 1e-5f * std::max({1.f, std::abs(a), std::abs(b)});
}

class InstancesBvhTest : public ::testing::Test {
protected:
    // Applies to this fixture's own settings. A test that uses a BvhWorld traces with that world's
    // settings instead and must set the type there if it needs it.
    InstancesBvhTest() { settings.setValue<SettingId::GeometryAccelerationStructure>(AccelerationStructureType::BvhSAH); }

    MapSettings settings;
};

struct SceneCase {
    char const* name;
    RandomSceneOptions options;
    int rays;
};

// Scenes that differ in what moves and in how large the groups are, so a failure's name narrows
// down the code path. The fixed seeds keep a failing ray number reproducible, since the test seeds
// its ray generator with them too.
std::vector<SceneCase> sceneCases() {
    RandomSceneOptions staticTriangles;
    staticTriangles.seed = 11;
    staticTriangles.movingTriangles = 0;
    staticTriangles.sphereGroup = false;
    staticTriangles.movingInstances = false;
    RandomSceneOptions movingTriangles;
    movingTriangles.seed = 12;
    movingTriangles.staticTriangles = 60;
    movingTriangles.movingTriangles = 60;
    movingTriangles.movingInstances = false;
    RandomSceneOptions everything;
    everything.seed = 13;
    everything.triangleGroups = 2;
    everything.staticTriangles = 100;
    everything.instancesPerGroup = 6;
    RandomSceneOptions smallGroups; // below 16 primitives: the naive structure
    smallGroups.seed = 14;
    smallGroups.triangleGroups = 4;
    smallGroups.staticTriangles = 8;
    smallGroups.movingTriangles = 4;
    smallGroups.instancesPerGroup = 10;
    // Goes through pointers so that the shared values reach the variables themselves; the return
    // below copies them, so this has to come first.
    for (RandomSceneOptions* options : {&staticTriangles, &movingTriangles, &everything, &smallGroups}) {
        options->extent = 5.f;
        options->triangleSize = 0.4f;
    }
    return {{"static triangles", staticTriangles, 25000},
            {"moving triangles", movingTriangles, 25000},
            {"moving instances and spheres", everything, 25000},
            {"small groups", smallGroups, 25000}};
}

// Compares each ray twice with the brute-force hits: once for the closest hit, once for a list of
// opaque hits. The list may be shorter than the reference, as an opaque hit can cut off what lies
// behind it, so entries are checked for being real and the nearest for being the closest.
TEST_F(InstancesBvhTest, ClosestAndOpaqueHitsMatchBruteForceOnRandomScenes) {
    for (SceneCase const& c : sceneCases()) {
        TracedScene traced(c.options, &settings);
        traced.build();
        ASSERT_TRUE(traced.bvh.isBuilt()) << c.name;
        std::mt19937 rng(c.options.seed);
        // The upper end stays just under 1, so no ray is traced at the very end of the time range.
        std::uniform_real_distribution<float> time(0.f, 0.99999f);
        int hits = 0;
        int failures = 0;
        // Ten failures end the scene early, so a broken structure does not print thousands of
        // messages.
        for (int r = 0; r < c.rays && failures < 10; ++r) {
            LimitedRay const ray = traced.scene.randomRay(rng);
            float const t = time(rng);
            // Rays 0, 3, 6 and so on are reflection rays. The reference gets the same type, so
            // both sides apply the same visibility.
            RayType const type = r % 3 == 0 ? RayType::REFLECT : RayType::BASE;
            std::vector<ReferenceHit> const reference = traced.scene.allHits(ray, t, type);

            ShadeContext closest = traced.context(ray, t, type);
            IntersectAllData none;
            // A closest hit is reported through the context and not the return value, which is
            // false whether or not something was hit.
            EXPECT_FALSE(traced.bvh.allIntersections(closest, none));
            if (reference.empty()) {
                failures += closest.primitive != nullptr;
                EXPECT_EQ(closest.primitive, nullptr) << c.name << " ray " << r;
                continue;
            }
            ++hits;
            // The primitive is tested first, so the hit is read only if there is one. The
            // reference is ordered by distance, which makes entry 0 the nearest.
            bool const found = closest.primitive != nullptr && sameDistance(closest.hit.distance(), reference[0].distance);
            failures += !found;
            ASSERT_NE(closest.primitive, nullptr) << c.name << " ray " << r;
            EXPECT_TRUE(found) << c.name << " ray " << r << ": " << closest.hit.distance() << " vs "
                               << reference[0].distance;
            // Exact on purpose: the far limit must be the hit's own distance, not a value computed
            // again.
            EXPECT_EQ(closest.ray.tFar, closest.hit.distance());

            // Opaque hits: each listed hit is a real one, the nearest listed is the closest.
            HitInfo list[CAPACITY];
            IntersectAllData all{list, CAPACITY, 0, false};
            ShadeContext listed = traced.context(ray, t, type);
            traced.bvh.allIntersections(listed, all);
            ASSERT_GE(all.count, 1) << c.name << " ray " << r;
            float nearest = std::numeric_limits<float>::infinity();
            for (int i = 0; i < all.count; ++i) {
                // Opaque hits are listed with INVALID_MTL in place of a material; the transparent
                // lists further down carry the material's address.
                EXPECT_EQ(list[i].material, INVALID_MTL);
                nearest = std::min(nearest, list[i].distance());
                // The instance has to match as well as the primitive, because several instances
                // share the primitives of one group.
                bool const real = std::any_of(reference.begin(), reference.end(), [&](ReferenceHit const& h) {
                    return h.primitive == list[i].primitive && h.instance == list[i].instance &&
                           sameDistance(h.distance, list[i].distance());
                });
                EXPECT_TRUE(real) << c.name << " ray " << r << " entry " << i;
            }
            EXPECT_TRUE(sameDistance(nearest, reference[0].distance)) << c.name << " ray " << r;
        }
        // Guards against passing on empty results: of 25000 rays more than 5000 must hit
        // something.
        EXPECT_GT(hits, c.rays / 5) << c.name;
    }
}

// With zero opacity and kept hits nothing blocks a ray, so the list must hold exactly the surfaces
// that brute force finds, and the two can be compared entry by entry.
TEST_F(InstancesBvhTest, TransparentHitListsMatchBruteForce) {
    RandomSceneOptions options;
    options.seed = 21;
    options.triangleGroups = 2;
    options.staticTriangles = 80;
    options.movingTriangles = 20;
    options.instancesPerGroup = 5;
    TracedScene traced(options, &settings);
    Abstract::Material& material = materialOf(traced.scene);
    material.opaque = false;
    material.keepTransparentHit = true;
    material.opacity = ColorOrMap(Rgb(0.f, 0.f, 0.f));
    traced.build();
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> time(0.f, 0.99999f);
    int compared = 0;
    for (int r = 0; r < 20000; ++r) {
        LimitedRay const ray = traced.scene.randomRay(rng);
        float const t = time(rng);
        std::vector<ReferenceHit> const reference = traced.scene.allHits(ray, t, RayType::BASE);
        // With more hits than slots the list can hold only some of them, and the count below could
        // not match.
        if (int(reference.size()) > CAPACITY) {
            continue;
        }
        HitInfo list[CAPACITY];
        IntersectAllData all{list, CAPACITY, 0, true};
        ShadeContext context = traced.context(ray, t, RayType::BASE);
        // Nothing blocks: the far limit stays, and stopping at blockers never ends the walk.
        EXPECT_FALSE(traced.bvh.allIntersections(context, all));
        EXPECT_EQ(context.ray.tFar, ray.tFar);
        ASSERT_EQ(all.count, int(reference.size())) << "ray " << r;
        // Hits are listed in the order of the walk, so they are sorted by distance before being
        // paired with the ordered reference.
        std::sort(list, list + all.count);
        for (int i = 0; i < all.count; ++i) {
            EXPECT_TRUE(sameDistance(list[i].distance(), reference[i].distance)) << "ray " << r << " hit " << i;
            EXPECT_EQ(list[i].material, &material);
        }
        compared += !reference.empty();
    }
    EXPECT_GT(compared, 1000);
}

// One group of 40 panes z = 1 .. 40 (as found, in shuffled order) seen along +z from the origin.
class PaneStackTest : public ::testing::Test {
protected:
    // The settings member is declared before traced and so exists when its address is passed here.
    // The structure type is set afterwards, which is early enough because each test builds later.
    PaneStackTest() : traced(emptyScene(), &settings) {
        settings.setValue<SettingId::GeometryAccelerationStructure>(AccelerationStructureType::BvhSAH);
        GeometryGroup& group = traced.scene.addGroup();
        std::vector<int> depths;
        for (int i = 1; i <= 40; ++i) {
            depths.push_back(i);
        }
        // Shuffled so that the order of the primitives says nothing about their depth; the fixed
        // seed repeats the order on each run.
        std::shuffle(depths.begin(), depths.end(), std::mt19937(3));
        for (int const depth : depths) {
            BvhWorld::addPane(group, float(depth));
        }
        // With the identity transform and a unit ray direction, the pane at z = 7 is hit at
        // distance 7.
        traced.scene.addInstance(group, AnimatedType<AffineTm>(AffineTm::IDENTITY));
        material().opaque = false;
        material().opacity = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f));
    }

    static RandomSceneOptions emptyScene() {
        RandomSceneOptions options;
        options.triangleGroups = 0;
        options.sphereGroup = false;
        return options;
    }

    Abstract::Material& material() { return materialOf(traced.scene); }

    // The ray along the z axis passes through the inside of each pane, and its far limit is
    // infinite, so any shortening shows in tFar.
    ShadeContext forward() {
        return traced.context(LimitedRay(Ray(Pos(0.f, 0.f, 0.f), Dir(0.f, 0.f, 1.f)), 0.f,
                                         std::numeric_limits<float>::infinity(), 0.f),
                              0.5f, RayType::BASE);
    }

    MapSettings settings;
    TracedScene traced;
};

// The panes come in shuffled order, so nearer ones turn up after the list is full and must replace
// farther ones. Entry i of the sorted list has to be the pane at i + 1, with no gap.
TEST_F(PaneStackTest, FullListKeepsTheNearestSurfacesInsteadOfBlocking) {
    traced.build();
    for (bool const stop : {false, true}) {
        HitInfo list[CAPACITY];
        IntersectAllData all{list, CAPACITY, 0, stop};
        ShadeContext context = forward();
        // Half-transparent panes never block, however many there are.
        EXPECT_FALSE(traced.bvh.allIntersections(context, all));
        ASSERT_EQ(all.count, CAPACITY);
        std::sort(list, list + all.count);
        for (int i = 0; i < CAPACITY; ++i) {
            EXPECT_FLOAT_EQ(list[i].distance(), float(i + 1));
            EXPECT_FLOAT_EQ(list[i].transparency.r, 0.5f);
        }
        // A full list of transparent hits must not shorten the ray in the context, or the caller
        // would take the last pane for a blocker.
        EXPECT_EQ(context.ray.tFar, std::numeric_limits<float>::infinity());
    }
}

TEST_F(PaneStackTest, FullListEndsTheWalkAfterTheInstanceThatFilledIt) {
    // A second instance of the stack behind the first: never reached once the list is full.
    GeometryGroup& group = **traced.scene.scene.geometryGroups.begin();
    // Its panes lie at 101 to 140, so a single hit from it would exceed the limit of 40 checked
    // below.
    traced.scene.addInstance(group, AnimatedType<AffineTm>(translated(0.f, 0.f, 100.f)));
    traced.build();
    HitInfo list[CAPACITY];
    IntersectAllData all{list, CAPACITY, 0, false};
    ShadeContext context = forward();
    traced.bvh.allIntersections(context, all);
    ASSERT_EQ(all.count, CAPACITY);
    for (int i = 0; i < all.count; ++i) {
        EXPECT_LE(list[i].distance(), 40.f);
    }
}

TEST_F(PaneStackTest, OpaqueHitInAFullListBlocksAndDropsTheFarthest) {
    material().opaque = false;
    GeometryGroup& group = **traced.scene.scene.geometryGroups.begin();
    // A wall at 30.5 whose material is opaque (material id 2).
    SharedPtr<IMaterial> const wall = makeSharedPtr<RandomSceneMaterial>();
    // The instance added by the fixture's constructor. The wall's material goes to this instance,
    // while the pane that refers to it goes to the group.
    SceneInstance& instance = *group.instances[0];
    IMaterialSet set;
    set.materials[0] = wall;
    instance.addMaterial(set);
    BvhWorld::addPane(group, 30.5f, 2);
    traced.build();
    for (bool const stop : {false, true}) {
        HitInfo list[CAPACITY];
        IntersectAllData all{list, CAPACITY, 0, stop};
        ShadeContext context = forward();
        bool const stopped = traced.bvh.allIntersections(context, all);
        // 30.5 is exact in a float, so plain equality works here and in the search for the wall
        // below.
        EXPECT_EQ(context.ray.tFar, 30.5f);
        std::sort(list, list + all.count);
        // When stopping at blockers, the return value and the far limit are the result; the walk
        // may end before all nearer panes are listed, so the list is not checked.
        if (stop) {
            EXPECT_TRUE(stopped);
            continue;
        }
        // The 30 panes before the wall and the wall; whatever lay behind it may stay listed.
        EXPECT_FALSE(stopped);
        // Panes 1 to 30 lie before the wall. With the wall they need 31 slots, so farther panes
        // that filled the list earlier have to give way.
        int before = 0;
        bool wallListed = false;
        for (int i = 0; i < all.count; ++i) {
            before += list[i].distance() < 30.5f;
            wallListed |= list[i].material == INVALID_MTL && list[i].distance() == 30.5f;
        }
        EXPECT_EQ(before, 30);
        EXPECT_TRUE(wallListed);
    }
}

TEST_F(PaneStackTest, FullyTransparentSurfacesAreListedOnlyWhenKept) {
    material().opacity = ColorOrMap(Rgb(0.f, 0.f, 0.f));
    traced.build();
    for (bool const keep : {false, true}) {
        // Changed after the build, so the flag has to be read while tracing and not stored in the
        // structure.
        material().keepTransparentHit = keep;
        HitInfo list[CAPACITY];
        IntersectAllData all{list, CAPACITY, 0, true};
        ShadeContext context = forward();
        EXPECT_FALSE(traced.bvh.allIntersections(context, all));
        EXPECT_EQ(all.count, keep ? CAPACITY : 0);
        EXPECT_EQ(context.ray.tFar, std::numeric_limits<float>::infinity());
    }
}

// The panes are half transparent, yet without a list the nearest one is the answer and sets the
// far limit.
TEST_F(PaneStackTest, ClosestHitEndsWithTheNearestSurfaceWhateverItsTransparency) {
    traced.build();
    ShadeContext context = forward();
    IntersectAllData none;
    EXPECT_FALSE(traced.bvh.allIntersections(context, none));
    ASSERT_NE(context.primitive, nullptr);
    EXPECT_FLOAT_EQ(context.hit.distance(), 1.f);
    EXPECT_FLOAT_EQ(context.ray.tFar, 1.f);
}

// The farther pane is added first, so a loop over the primitives in order meets 5 before 3 and
// must replace its hit. Two primitives are too few for a tree.
TEST_F(InstancesBvhTest, NaiveStructureKeepsTheNearerOfHitsFoundFarFirst) {
    BvhWorld world;
    GeometryGroup& group = world.world.addGroup();
    BvhWorld::addPane(group, 5.f);
    BvhWorld::addPane(group, 3.f);
    world.world.addInstance(group, AnimatedType<AffineTm>(AffineTm::IDENTITY));
    InstancesBvh bvh;
    InstancesSahBvhBuilder(world.frame()).build(world.frame(), &world.core, bvh);
    ShadeContext context = world.context(Pos(0.f, 0.f, 0.f), Dir(0.f, 0.f, 1.f));
    IntersectAllData none;
    EXPECT_FALSE(bvh.allIntersections(context, none));
    EXPECT_EQ(context.primitive, group.primitives[1]);
    EXPECT_FLOAT_EQ(context.hit.distance(), 3.f);
    EXPECT_FLOAT_EQ(context.ray.tFar, 3.f);
}

// Identical boxes give a split nothing to separate, so the trees become very deep. One case puts
// the depth into the group's tree, the other into the tree over the instances.
TEST_F(InstancesBvhTest, CoincidentTrianglesAndInstancesTraceWithoutOverflow) {
    struct Case {
        int triangles;
        int instances;
    };
    for (Case const c : {Case{10000, 1}, Case{20, 1000}}) {
        BvhWorld world;
        world.settings.setValue<SettingId::GeometryAccelerationStructure>(AccelerationStructureType::BvhSAH);
        GeometryGroup& group = world.world.addGroup();
        for (int i = 0; i < c.triangles; ++i) {
            BvhWorld::addPane(group, 2.f);
        }
        for (int i = 0; i < c.instances; ++i) {
            world.world.addInstance(group, AnimatedType<AffineTm>(translated(0.f, 0.f, 1.f)));
        }
        InstancesBvh bvh;
        InstancesSahBvhBuilder(world.frame()).build(world.frame(), &world.core, bvh);
        ASSERT_TRUE(bvh.isBuilt());
        // With one instance the depth must come from the group's tree, with 20 triangles from the
        // instance tree, hence the larger of the two. The cast throws if the group got a structure
        // other than Bvh.
        EXPECT_GE(std::max(bvh.depth(), dynamic_cast<Bvh const&>(*bvh.instances()[0].structure).depth()), 900);
        // All three rays hit the pane, at z = 2 + 1 = 3. At y = 0 it spans x from -0.5 to 0.5, so
        // the last ray runs exactly through an edge.
        for (float const x : {0.f, 0.3f, -0.5f}) {
            ShadeContext closest = world.context(Pos(x, 0.f, 0.f), Dir(0.f, 0.f, 1.f));
            IntersectAllData none;
            bvh.allIntersections(closest, none);
            EXPECT_FLOAT_EQ(closest.hit.distance(), 3.f);
            HitInfo list[CAPACITY];
            IntersectAllData all{list, CAPACITY, 0, false};
            ShadeContext listed = world.context(Pos(x, 0.f, 0.f), Dir(0.f, 0.f, 1.f));
            bvh.allIntersections(listed, all);
            EXPECT_GE(all.count, 1);
        }
    }
}

TEST_F(InstancesBvhTest, InstanceTreeShapes) {
    BvhWorld world;
    InstancesBvh bvh;
    // One builder and one bvh serve three builds while the world grows, so each build must replace
    // the result of the one before.
    InstancesSahBvhBuilder builder(world.frame());
    // No instances: no nodes, no hit.
    builder.build(world.frame(), &world.core, bvh);
    EXPECT_TRUE(bvh.isBuilt());
    EXPECT_EQ(bvh.nodes().size(), 0);
    ShadeContext context = world.context(Pos(0.f, 0.f, 0.f), Dir(0.f, 0.f, 1.f));
    IntersectAllData none;
    EXPECT_FALSE(bvh.allIntersections(context, none));
    EXPECT_EQ(context.primitive, nullptr);

    // One instance: one leaf over its world box.
    GeometryGroup& group = world.world.addGroup();
    BvhWorld::addPane(group, 0.f);
    world.world.addInstance(group, AnimatedType<AffineTm>(translated(10.f, 0.f, 0.f)));
    builder.build(world.frame(), &world.core, bvh);
    ASSERT_EQ(bvh.nodes().size(), 1);
    EXPECT_TRUE(bvh.nodes()[0].isLeaf());
    // The pane spans -1 to 1 in x, moved by 10 to 9 and 11. It has no thickness in z, and the box
    // is not padded.
    EXPECT_EQ(bvh.nodes()[0].box(), (BoundingBox<Pos>{Pos(9.f, -1.f, 0.f), Pos(11.f, 1.f, 0.f)}));

    // An instance of a group without primitives takes part with a point box at the origin.
    GeometryGroup& empty = world.world.addGroup();
    world.world.addInstance(empty, AnimatedType<AffineTm>(translated(50.f, 50.f, 50.f)));
    // A moving instance's box covers its keyframes.
    AnimatedType<AffineTm> moving(AffineTm::IDENTITY);
    moving.samples().resize(2, false);
    moving.sample(0) = translated(-20.f, 0.f, 0.f);
    moving.sample(1) = translated(20.f, 0.f, 0.f);
    world.world.addInstance(group, moving);
    builder.build(world.frame(), &world.core, bvh);
    expectWellFormed(bvh.nodes());
    // The group without primitives still counts: its instance keeps its place beside the two of
    // the pane.
    ASSERT_EQ(bvh.instances().size(), 3);
    for (int i = 0; i < bvh.nodes().size(); ++i) {
        BvhNode const& node = bvh.nodes()[i];
        if (!node.isLeaf()) {
            continue;
        }
        EXPECT_EQ(node.end() - node.first(), 1);
        SceneInstance const* const instance = bvh.instances()[node.first()].instance;
        if (instance->group == &empty) {
            EXPECT_EQ(node.box(), (BoundingBox<Pos>{Pos(0.f, 0.f, 0.f), Pos(0.f, 0.f, 0.f)}));
        } else if (!instance->objectToWorld.isStatic()) {
            // The pane's half width of 1 is added to the keyframe offsets: -20 - 1 = -21 and 20 +
            // 1 = 21. The box may be larger, so only containment is checked.
            EXPECT_TRUE(node.box().contains(Pos(-21.f, -1.f, 0.f)));
            EXPECT_TRUE(node.box().contains(Pos(21.f, 1.f, 0.f)));
        }
    }
}

TEST_F(InstancesBvhTest, TurningInstanceIsFoundBetweenItsKeyframes) {
    // Rays see a moving instance through the blend of its world-to-object samples: half-way
    // through a quarter turn the pane appears 1.41 times its size, reaching x = 2 where neither
    // keyframe puts it.
    BvhWorld world;
    GeometryGroup& group = world.world.addGroup();
    BvhWorld::addTriangle(group, Pos(-1.f, -1.f, 0.f), Pos(1.f, -1.f, 0.f), Pos(0.f, 1.f, 0.f));
    AnimatedType<AffineTm> turning(AffineTm::IDENTITY);
    turning.samples().resize(2, false);
    turning.sample(0) = AffineTm::IDENTITY;
    // Maps (x, y) to (-y, x), a quarter turn about the z axis.
    turning.sample(1) = AffineTm(Float4(0.f, -1.f, 0.f, 0.f), Float4(1.f, 0.f, 0.f, 0.f), Float4(0.f, 0.f, 1.f, 0.f));
    world.world.addInstance(group, turning);
    // A second instance far away, so that the turning one's box is tested.
    world.world.addInstance(group, AnimatedType<AffineTm>(translated(100.f, 0.f, 0.f)));
    InstancesBvh bvh;
    InstancesSahBvhBuilder(world.frame()).build(world.frame(), &world.core, bvh);
    // At time 0.5 the blended inverse maps (1.9, 0) to (0.95, -0.95), where the pane reaches x =
    // 0.975, so the ray hits. At y = 0 the first keyframe ends at x = 0.5 and the second at x = 1;
    // a box made from the keyframes alone would lose both rays.
    for (float const x : {1.5f, 1.9f}) {
        ShadeContext context = world.context(Pos(x, 0.f, 5.f), Dir(0.f, 0.f, -1.f), RayType::BASE, 0.5f);
        // Must come before the trace, which shortens the far limit of the same context's ray.
        std::optional<ReferenceHit> const reference = world.world.closestHit(context.ray, 0.5f, RayType::BASE);
        ASSERT_TRUE(reference.has_value()) << x;
        IntersectAllData none;
        bvh.allIntersections(context, none);
        ASSERT_NE(context.primitive, nullptr) << x;
        EXPECT_FLOAT_EQ(context.hit.distance(), reference->distance);
    }
}

// Starts from a finished structure, so the checks show that a stopped build removes the old
// content too. Tracing the cleared structure must be a plain miss, and a later build must work on
// the same object.
TEST_F(InstancesBvhTest, StoppedBuildIsClearedAndBuiltAgainLater) {
    RandomSceneOptions options;
    options.seed = 5;
    TracedScene traced(options, &settings);
    traced.build();
    ASSERT_TRUE(traced.bvh.isBuilt());
    std::mt19937 rng(1);
    for (RunState::Value const state : {RunState::STOPPED, RunState::CANCELLED}) {
        // Set before build, which takes the frame from the scene.
        traced.scene.runState = state;
        traced.build();
        EXPECT_FALSE(traced.bvh.isBuilt());
        EXPECT_EQ(traced.bvh.nodes().size(), 0);
        EXPECT_EQ(traced.bvh.instances().size(), 0);
        EXPECT_TRUE(traced.bvh.groupStructures().empty());
        ShadeContext context = traced.context(traced.scene.randomRay(rng), 0.5f,
                                              RayType::BASE);
        IntersectAllData none;
        EXPECT_FALSE(traced.bvh.allIntersections(context, none));
        EXPECT_EQ(context.primitive, nullptr);
        traced.scene.runState = RunState::RUNNING;
        traced.build();
        EXPECT_TRUE(traced.bvh.isBuilt());
    }
}

// The first build succeeds, so there are group structures to lose. The minimum leaf size of 9 then
// makes the build throw, and the exception must not leave the old or a half-built structure
// behind.
TEST_F(InstancesBvhTest, BuilderErrorLeavesTheStructureCleared) {
    RandomSceneOptions options;
    options.seed = 6;
    TracedScene traced(options, &settings);
    traced.build();
    settings.setValue<SettingId::GeometryBvhLeafSizeMin>(9);
    EXPECT_THROW(traced.build(), Exception);
    EXPECT_FALSE(traced.bvh.isBuilt());
    EXPECT_TRUE(traced.bvh.groupStructures().empty());
}

} // namespace
