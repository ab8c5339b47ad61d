#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "renderer/raytracing/embree/EmbreeDevice.h"
#include "renderer/raytracing/embree/EmbreeHitRecording.h"
#include "renderer/raytracing/embree/EmbreeSceneBuilder.h"
#include "tests/renderer/raytracing/CoreFixtures.h"
#include "tests/support/SessionLibraries.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new SessionLibraries);

namespace {

constexpr int EMBREE = 2;

// A full list of 35 entries at distances 1 ... 35; `resolved` entries carry a material and the
// transparency given, the others are unresolved.
struct FullList {
    explicit FullList(ShadeContext* context) : query(context, hits, IntersectAllData::HIT_LIST_CAPACITY, false, 0.f) {
        for (int i = 0; i < IntersectAllData::HIT_LIST_CAPACITY; ++i) {
            // Stored out of order, as a traversal finds them.
            int const slot = (i * 11) % IntersectAllData::HIT_LIST_CAPACITY;
            hits[slot].material = INVALID_MTL;
            hits[slot].geometry.setDistance(float(i + 1));
        }
        query.count = IntersectAllData::HIT_LIST_CAPACITY;
    }

    HitInfo hits[IntersectAllData::HIT_LIST_CAPACITY];
    TessraRTCRay query;
};

TEST(EmbreeHitListTest, MergeReplacesTheMostTransparentMiddleEntryByTheFarthest) {
    CoreSession s;
    ShadeContext context = s.context(Pos(), Dir(0.f, 0.f, 1.f));
    SharedPtr<PlainMaterial> const material = makeMaterial(0.5f);
    FullList list(&context);
    std::sort(list.hits, list.hits + IntersectAllData::HIT_LIST_CAPACITY);
    // Entries at 5 and 9 are equally transparent (the farther wins), the one at 3 less so; the
    // nearest entry is never chosen even though it is the most transparent.
    struct Entry {
        int index;
        float transparency;
    };
    for (Entry const e : {Entry{0, 0.9f}, Entry{2, 0.3f}, Entry{4, 0.6f}, Entry{8, 0.6f}}) {
        list.hits[e.index].material = material.get();
        list.hits[e.index].transparency = WideRGB(e.transparency);
    }
    Detail::mergeFullList(list.query);
    ASSERT_EQ(list.query.count, IntersectAllData::HIT_LIST_CAPACITY - 1);
    EXPECT_EQ(list.hits[8].distance(), 35.f);
    EXPECT_EQ(list.hits[4].distance(), 5.f);
}

TEST(EmbreeHitListTest, FullListWithNothingToMergeDropsItsFarthestEntry) {
    CoreSession s;
    ShadeContext context = s.context(Pos(), Dir(0.f, 0.f, 1.f));
    FullList list(&context);
    Detail::mergeFullList(list.query);
    ASSERT_EQ(list.query.count, IntersectAllData::HIT_LIST_CAPACITY - 1);
    for (int i = 0; i < list.query.count; ++i) {
        EXPECT_EQ(list.hits[i].distance(), float(i + 1));
    }
    // The next transparent surface is listed as transparent; it does not end the ray.
    SharedPtr<PlainMaterial> const glass = makeMaterial(0.5f);
    glass->opaque = false;
    GeometryGroup& group = s.addGroup();
    CoreSession::addSquare(group, 0.f);
    SceneInstance& instance = CoreSession::addInstance(group, AffineTm::IDENTITY, glass);
    s.frame(EMBREE);
    HitGeometry geometry;
    geometry.setDistance(20.5f);
    geometry.setLocalU(0.2f);
    geometry.setLocalV(0.3f);
    EXPECT_FALSE(Detail::recordHit(list.query, glass.get(), group.primitives[0], &group, &instance, geometry));
    EXPECT_EQ(list.query.count, IntersectAllData::HIT_LIST_CAPACITY);
    EXPECT_EQ(list.hits[IntersectAllData::HIT_LIST_CAPACITY - 1].material, glass.get());
}

GeometryGroup& group(CoreSession& s) {
    return **s.scene.geometryGroups.begin();
}

// A group of 1000 triangles in squares along z, and its instances side by side along x.
void addInstancedGroup(CoreSession& s, int const instances) {
    GeometryGroup& group = s.addGroup();
    for (int i = 0; i < 500; ++i) {
        CoreSession::addSquare(group, -float(i) * 0.01f, 0.4f);
    }
    SharedPtr<PlainMaterial> const material = makeMaterial(0.f);
    for (int i = 0; i < instances; ++i) {
        CoreSession::addInstance(group, CoreSession::translation(float(i), 0.f, 0.f), material);
    }
}

TEST(EmbreeSceneTest, GroupsAreFlattenedUnlessInstancingSavesMoreThanTheThreshold) {
    struct Case {
        int instances;
        int meshes;
        int elements;
    };
    // 1000 x 50 = 50000 copies saved is not above the default 50000; 1000 x 51 is.
    for (Case const c : {Case{51, 51, 1}, Case{52, 1, 53}}) {
        CoreSession s;
        addInstancedGroup(s, c.instances);
        s.frame(EMBREE);
        EXPECT_EQ(int(s.core.embreeScene().meshes.size()), c.meshes) << c.instances;
        EXPECT_EQ(s.core.embreeScene().numOfInstances(), c.elements) << c.instances;
        EXPECT_EQ(s.stats.getStatistic(Statistic::EMBREE_ELEMENTS), std::uint64_t(c.elements));
        EXPECT_EQ(s.logger.texts().back().find(String("EMBREE: Created ") + toStr(c.elements) + " elements, memory usage: "),
                  0);
        // The last instance is hit on its top square.
        ShadeContext context = s.context(Pos(float(c.instances - 1), 0.1f, 5.f), Dir(0.f, 0.f, -1.f));
        ASSERT_TRUE(s.core.intersect(context));
        EXPECT_NEAR(context.hit.distance(), 5.f, 1e-5f);
        EXPECT_EQ(context.instance, group(s).instances[c.instances - 1]);
    }
}

TEST(EmbreeSceneTest, EmptySceneReportsOneElement) {
    CoreSession s;
    s.frame(EMBREE);
    EXPECT_EQ(s.core.embreeScene().numOfInstances(), 1);
    EXPECT_EQ(s.core.embreeScene().segmentSceneCount(), 1);
}

TEST(EmbreeSceneTest, OutOfMemoryCommitThrowsAndIsLogged) {
    CoreSession s;
    addInstancedGroup(s, 2);
    EmbreeDevice::setMemoryLimit(EmbreeDevice::memoryUsage() + 1024);
    EXPECT_THROW(s.frame(EMBREE), Exception);
    EmbreeDevice::setMemoryLimit(-1);
    EXPECT_GE(s.logger.count(LogMessage::Type::Warning), 1);
    bool reported = false;
    for (String const& text : s.logger.texts()) {
        reported = reported || text.find(String("EMBREE: out of memory")) == 0;
    }
    EXPECT_TRUE(reported);
    // With memory again the next frame builds everything.
    for (GeometryGroup* const group : s.scene.geometryGroups) {
        group->primitivesChanged = true;
    }
    s.frame(EMBREE);
    ShadeContext context = s.context(Pos(1.f, 0.1f, 5.f), Dir(0.f, 0.f, -1.f));
    EXPECT_TRUE(s.core.intersect(context));
}

TEST(EmbreeSceneTest, SceneFlagsFollowTheSettings) {
    MapSettings settings;
    EmbreeSceneFlags flags = EmbreeSceneAcc::sceneFlags(settings);
    EXPECT_EQ(flags.flags, RTC_SCENE_FLAG_ROBUST);
    EXPECT_EQ(flags.quality, RTC_BUILD_QUALITY_HIGH);
    settings.setValue<SettingId::SystemMinimizePrecomp>(true);
    settings.setValue<SettingId::GeometryEmbreeLowMemory>(true);
    flags = EmbreeSceneAcc::sceneFlags(settings);
    EXPECT_EQ(flags.flags, RTC_SCENE_FLAG_ROBUST | RTC_SCENE_FLAG_DYNAMIC | RTC_SCENE_FLAG_COMPACT);
    EXPECT_EQ(flags.quality, RTC_BUILD_QUALITY_MEDIUM);
}

} // namespace

// A hit's primitive comes from the run table where the pool laid the records out evenly and from
// the group's array elsewhere: both give the array's entry, for a whole group and for a range of
// it, with runs made uneven by swapped entries.
TEST(EmbreeSceneTest, MeshFindsEveryTrianglesPrimitiveWithOrWithoutEvenRuns) {
    CoreSession s;
    addInstancedGroup(s, 1);
    GeometryGroup& triangles = group(s);
    EmbreeSegmentContext const segment;
    SceneInstance const* const instance = triangles.instances[0];
    int const count = triangles.primitives.size();
    auto const expectAll = [&](char const* what) {
        for (int first : {0, 37}) {
            EmbreeMesh const mesh(&triangles, first, count, &segment, instance);
            for (int i = first; i < count; ++i) {
                ASSERT_EQ(mesh.primitiveAt(unsigned(i - first)), triangles.primitives[i])
                    << what << " " << first << " " << i;
            }
        }
    };
    expectAll("pool order");
    std::swap(triangles.primitives[3], triangles.primitives[300]);
    std::swap(triangles.primitives[998], triangles.primitives[999]);
    expectAll("swapped");
    std::reverse(triangles.primitives.data(), triangles.primitives.data() + count);
    expectAll("reversed");
}
