/*
 * Builds bounding volume hierarchies over small generated groups and checks the resulting node
 * arrays. A typical test fills a geometry group, adjusts settings if needed, calls the fixture's
 * build() and reads the leaves as index ranges into the group's primitives, which the builder
 * reorders in place. For that reason, pointers copied before a build are compared with those found
 * after it. Other tests push nodes by hand to check the cost formula, or look at the dynamic type
 * of the builder chosen for given settings.
 */
#include "renderer/raytracing/bvh/SahBvhBuilder.h"

#include "base/common/Exception.h"
#include "renderer/raytracing/bvh/Bvh.h"
#include "renderer/raytracing/bvh/NaiveAccStructure.h"
#include "renderer/raytracing/bvh/StructureBuilderChoice.h"
#include "tests/renderer/raytracing/bvh/BvhFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Tessra;
using namespace Tessra::Testing;

// GoogleTest takes ownership of the environment and deletes it itself. Registering from a static
// initialiser puts it in place before the tests start.
static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

namespace {

using Property = Abstract::Settings::Property;

class SahBvhBuilderTest : public ::testing::Test {
protected:
    // The seed is a parameter with a fixed default, so a failing group can be built again. The
    // corners are p, p plus 0.5 in x, and p plus 0.5 in y and 0.2 in z, which gives each box a
    // real extent on all three axes.
    GeometryGroup& randomGroup(int const count, std::uint32_t const seed = 7) {
        GeometryGroup& group = world.world.addGroup();
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-5.f, 5.f);
        for (int i = 0; i < count; ++i) {
            Pos const p(u(rng), u(rng), u(rng));
            BvhWorld::addTriangle(group, p, Pos(p.x + 0.5f, p.y, p.z), Pos(p.x, p.y + 0.5f, p.z + 0.2f));
        }
        return group;
    }

    // The returned reference points into mStructure, so a second call in the same test replaces
    // the tree and ends the life of the earlier one. The cast to a reference throws std::bad_cast
    // if the builder returns some other structure.
    Bvh& build(GeometryGroup& group) {
        SahBvhBuilder builder(world.world.runState, nullptr);
        mStructure = builder.build(world.settings, &group);
        return dynamic_cast<Bvh&>(*mStructure);
    }

    BvhWorld world;

private:
    // Declared after world, so it is destroyed first, while the group it was built from still
    // exists.
    AutoPtr<Abstract::AccStructure> mStructure;
};

TEST_F(SahBvhBuilderTest, MinimumLeafSizeAboveMaximumIsRefused) {
    GeometryGroup& group = randomGroup(20);
    // Copied before the build, so that a refusal which had already begun to reorder the primitives
    // would show up.
    std::vector<Abstract::Primitive*> const before(group.primitives.begin(), group.primitives.end());
    world.settings.setValue<SettingId::GeometryBvhLeafSizeMin>(7);
    world.settings.setValue<SettingId::GeometryBvhLeafSizeMax>(6);
    SahBvhBuilder builder(world.world.runState, nullptr);
    try {
        builder.build(world.settings, &group);
        FAIL() << "no exception";
    } catch (Exception const& e) {
        EXPECT_EQ(e.getMessage(), String("BVH minimum leaf size bigger than maximum size"));
    }
    EXPECT_EQ(std::vector<Abstract::Primitive*>(group.primitives.begin(), group.primitives.end()), before);
}

TEST_F(SahBvhBuilderTest, DefaultsGiveSmallLeavesCoveringEveryPrimitiveOnce) {
    for (int const count : {16, 17, 100, 1000}) {
        GeometryGroup& group = randomGroup(count, std::uint32_t(count));
        std::vector<Abstract::Primitive*> before(group.primitives.begin(), group.primitives.end());
        Bvh const& bvh = build(group);
        expectWellFormed(bvh.nodes());
        // One counter per primitive. Requiring exactly `count` counters to equal 1 catches both a
        // gap between leaves (0) and an overlap (2 or more).
        std::vector<int> covered(count, 0);
        for (auto const& [first, end] : leafRanges(bvh.nodes())) {
            EXPECT_GE(end - first, 1);
            EXPECT_LE(end - first, 5) << count;
            for (int i = first; i < end; ++i) {
                ++covered[i];
            }
        }
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), count) << count;
        // The primitives are reordered, none lost or doubled.
        std::vector<Abstract::Primitive*> after(group.primitives.begin(), group.primitives.end());
        // Sorting both lists removes the order, which the build may change, and leaves a
        // comparison of the contents including duplicates.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
    }
}

TEST_F(SahBvhBuilderTest, LeafBoxesEncloseTheirPrimitivesAndInnerBoxesTheirChildren) {
    GeometryGroup& group = randomGroup(500);
    Bvh const& bvh = build(group);
    BvhNodes const& nodes = bvh.nodes();
    // For axis-aligned boxes, holding the two extreme corners is enough to hold the whole box.
    auto inside = [](BoundingBox<Pos> const& inner, BoundingBox<Pos> const& outer) {
        return outer.contains(inner.minimum) && outer.contains(inner.maximum);
    };
    for (int i = 0; i < nodes.size(); ++i) {
        BvhNode const& node = nodes[i];
        if (node.isLeaf()) {
            // Leaf ranges index the reordered list, so the primitives have to be read from the
            // group after the build. A list copied beforehand would pair boxes with the wrong
            // triangles.
            for (int k = node.first(); k < node.end(); ++k) {
                EXPECT_TRUE(inside(group.primitives[k]->getBBox(group, 0.f, 1.f), node.box())) << i;
            }
        } else {
            EXPECT_TRUE(inside(nodes[node.leftChild()].box(), node.box())) << i;
            EXPECT_TRUE(inside(nodes[node.rightChild()].box(), node.box())) << i;
        }
    }
    EXPECT_EQ(nodes[0].box(), bvh.getBBox());
}

TEST_F(SahBvhBuilderTest, IdenticalBoxesSplitOneOffUntilBelowTheMaximum) {
    GeometryGroup& group = world.world.addGroup();
    for (int i = 0; i < 20; ++i) {
        BvhWorld::addTriangle(group, Pos(0.f, 0.f, 0.f), Pos(1.f, 0.f, 0.f), Pos(0.f, 1.f, 0.f));
    }
    Bvh const& bvh = build(group);
    // 20 -> 1 + 19 -> ... -> 1 + 5, and the last 5 form one leaf.
    std::vector<std::pair<int, int>> expected;
    for (int i = 0; i < 15; ++i) {
        expected.emplace_back(i, i + 1);
    }
    expected.emplace_back(15, 20);
    // Besides the sizes this fixes the order: the single primitive split off comes first in index
    // order and the rest follows. Fifteen splits, one below the other, give the depth of 15
    // checked next.
    EXPECT_EQ(leafRanges(bvh.nodes()), expected);
    EXPECT_EQ(bvh.depth(), 15);
}

TEST_F(SahBvhBuilderTest, ZeroAreaNodeAboveTheMinimumIsSplit) {
    // All primitives at one point: every box and every cost is zero.
    GeometryGroup& group = world.world.addGroup();
    for (int i = 0; i < 16; ++i) {
        BvhWorld::addTriangle(group, Pos(1.f, 1.f, 1.f), Pos(1.f, 1.f, 1.f), Pos(1.f, 1.f, 1.f));
    }
    // With the maximum raised to 50, all 16 primitives would fit in one leaf, so the size limit
    // cannot be what forces the splits. With costs tied at zero, the bound of 2 below shows that a
    // tie does not end the splitting.
    world.settings.setValue<SettingId::GeometryBvhLeafSizeMax>(50);
    Bvh const& bvh = build(group);
    for (auto const& [first, end] : leafRanges(bvh.nodes())) {
        EXPECT_LE(end - first, 2);
    }
}

TEST_F(SahBvhBuilderTest, StoppedBuildLeavesNoNodesAndTheOrderAsItWas) {
    for (RunState::Value const state : {RunState::STOPPED, RunState::CANCELLED}) {
        GeometryGroup& group = randomGroup(200);
        std::vector<Abstract::Primitive*> const before(group.primitives.begin(), group.primitives.end());
        // Set after the group is filled and before build() creates the builder, so the build meets
        // the stopped state from its start.
        world.world.runState = state;
        Bvh const& bvh = build(group);
        EXPECT_EQ(bvh.nodes().size(), 0);
        EXPECT_EQ(std::vector<Abstract::Primitive*>(group.primitives.begin(), group.primitives.end()), before);
        // An empty node array has no root to read, and its cost is defined as 0.
        EXPECT_EQ(bvh.getIntersectionCost(), 0.f);
        world.world.runState = RunState::RUNNING;
    }
}

TEST_F(SahBvhBuilderTest, IntersectionCostFollowsTheSurfaceAreas) {
    GeometryGroup& group = world.world.addGroup();
    Bvh bvh(&group, BoundingBox<Pos>{Pos(0.f, 0.f, 0.f), Pos(2.f, 1.f, 1.f)});
    // A lone leaf has the same box as the structure, so its area ratio is 1 and the cost is its 4
    // primitives.
    bvh.nodes().push(BvhNode::leaf(BoundingBox<Pos>{Pos(0.f, 0.f, 0.f), Pos(2.f, 1.f, 1.f)}, 0, 4));
    EXPECT_FLOAT_EQ(bvh.getIntersectionCost(), 4.f);

    // A root whose two leaves of two primitives each have half its surface area: 1 + 0.5 x 2 + 0.5 x 2.
    bvh.nodes().clear();
    BoundingBox<Pos> const root{Pos(0.f, 0.f, 0.f), Pos(1.f, 1.f, 1.f)};
    // A cube with edge sqrt(0.5) has faces of area 0.5, so its surface is 3 against 6 for the unit
    // cube.
    float const h = std::sqrt(0.5f);
    BoundingBox<Pos> const half{Pos(0.f, 0.f, 0.f), Pos(h, h, h)};
    // The child numbers 1 and 2 are positions in the node array, so the two leaves must be pushed
    // right after the root.
    bvh.nodes().push(BvhNode::inner(root, 1, 2));
    bvh.nodes().push(BvhNode::leaf(half, 0, 2));
    bvh.nodes().push(BvhNode::leaf(half, 2, 4));
    EXPECT_NEAR(bvh.getIntersectionCost(), 3.f, 1e-5f);
    // The arguments are the node, the cost of a step and the cost per primitive: 2 + 0.5 x (2 x 3)
    // + 0.5 x (2 x 3) = 8.
    EXPECT_NEAR(bvh.calcSahCost(0, 2.f, 3.f), 2.f + 0.5f * 6.f + 0.5f * 6.f, 1e-5f);
}

TEST_F(SahBvhBuilderTest, BuilderChoiceFollowsSizeAndSettings) {
    struct Case {
        int primitives;
        int structure;
        char const* exportPath;
        bool sah;
    };
    // The first two rows bracket the switch at 16 primitives. The others show that structure 0, a
    // non-empty export path or a count of 15 leads to the naive builder, even with 1000 primitives
    // in the export case.
    Case const cases[] = {
        {15, 1, "", false}, {16, 1, "", true}, {16, 0, "", false}, {1000, 1, "/tmp/out", false}, {15, 2, "", false},
    };
    for (Case const& c : cases) {
        world.settings.setProperty(SettingId::GeometryAccelerationStructure, Property::makeInt(c.structure));
        world.settings.setValue<SettingId::SystemSceneExportPath>(String(c.exportPath));
        AutoPtr<Abstract::StructureBuilder> const builder = getStructureBuilder(world.frame(), c.primitives);
        EXPECT_EQ(dynamic_cast<SahBvhBuilder*>(builder.get()) != nullptr, c.sah) << c.primitives << " " << c.structure;
        EXPECT_EQ(dynamic_cast<NaiveStructureBuilder*>(builder.get()) != nullptr, !c.sah);
    }
    world.settings.setValue<SettingId::SystemSceneExportPath>(String(""));
    world.settings.setValue<SettingId::GeometryAccelerationStructure>(AccelerationStructureType::Embree);
    EXPECT_THROW(getStructureBuilder(world.frame(), 16), Exception);
}

TEST_F(SahBvhBuilderTest, NaiveStructureBoxesEveryPrimitiveOverTheShutter) {
    GeometryGroup& group = world.world.addGroup();
    BvhWorld::addTriangle(group, Pos(0.f, 0.f, 0.f), Pos(1.f, 0.f, 0.f), Pos(0.f, 1.f, 0.f));
    BvhWorld::addTriangle(group, Pos(-3.f, 0.f, 2.f), Pos(1.f, 0.f, 0.f), Pos(0.f, 5.f, 0.f));
    NaiveStructureBuilder builder;
    AutoPtr<Abstract::AccStructure> const structure = builder.build(world.settings, &group);
    // The union takes x from -3 to 1, y from 0 to 5 and z from 0 to 2. The outer parentheses keep
    // the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(structure->getBBox(), (BoundingBox<Pos>{Pos(-3.f, 0.f, 0.f), Pos(1.f, 5.f, 2.f)}));
    EXPECT_EQ(structure->getIntersectionCost(), 2.f);
}

} // namespace
