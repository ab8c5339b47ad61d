/*
 * Builds light trees from small synthetic scenes and checks their shape, numbering and weights. A
 * scene fixture collects lights and settings, reads the settings into a record and hands both to
 * the tree; the tests then look at the nodes, the group statistic and the log. Two helpers walk a
 * finished tree and hold it to the same invariants whichever clustering made it. Lights and
 * settings have to be in place before the build, which works from what the scene holds at that
 * moment.
 */
#include "renderer/directLighting/lightCuts/LightTree.h"

#include "renderer/directLighting/lightCuts/LightCutSettings.h"
#include "tests/renderer/directLighting/lightCuts/LightCutFixtures.h"
#include "base/common/Exception.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <regex>
#include <set>
#include <string>

namespace Tessra {
namespace {

using namespace Testing;

auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

// Checks the invariants of a built tree and returns its number of leaves: parent links, pre-order
// numbers from `id`, sums of flux and estimate, heights, and that each leaf is its light's leaf.
std::int64_t checkSubtree(LightTree const& tree, LightTreeNode const* node, std::int64_t const id, int& height,
                          std::set<Abstract::Light const*>& seen) {
    EXPECT_EQ(node->id, id);
    if (node->isLeaf()) {
        height = 1;
        // The insert fails if the light was already met, so a light that sits in two leaves is
        // caught here.
        EXPECT_TRUE(seen.insert(node->light).second);
        EXPECT_EQ(tree.leafOf(node->light), node);
        EXPECT_EQ(tree.nodeById(id), node);
        return 1;
    }
    EXPECT_EQ(node->left->parent, node);
    EXPECT_EQ(node->right->parent, node);
    // The tolerance is relative to the node's own value, because rounding in the sums grows with
    // their size.
    EXPECT_NEAR(node->flux, node->left->flux + node->right->flux, 1e-5f * node->flux);
    EXPECT_NEAR(node->estimate, node->left->estimate + node->right->estimate, 1e-5f * node->estimate);
    int leftHeight = 0;
    int rightHeight = 0;
    std::int64_t const leftLeaves = checkSubtree(tree, node->left, id + 1, leftHeight, seen);
    // A binary subtree with n leaves has 2n - 1 nodes, so the left one takes the numbers id + 1 to
    // id + 2n - 1 and the right one starts at id + 2n. With two leaves on the left of root 0, the
    // left subtree has 1 to 3 and the right child is 4.
    std::int64_t const rightLeaves = checkSubtree(tree, node->right, id + 2 * leftLeaves, rightHeight, seen);
    height = 1 + std::max(leftHeight, rightHeight);
    return leftLeaves + rightLeaves;
}

// Starts the recursive check at the root with number 0 and compares the counted leaves and levels
// with the tree's own width and height. A failed assertion on the root leaves only this helper,
// not the test that called it.
void checkTree(LightTree const& tree) {
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->parent, nullptr);
    std::set<Abstract::Light const*> seen;
    int height = 0;
    EXPECT_EQ(checkSubtree(tree, tree.root, 0, height, seen), tree.width);
    EXPECT_EQ(height, tree.height);
}

// Joins a scene with the tree built from it. The settings record stays a member so that tests can
// work out expected weights from the shares the build used. The returned reference is to the
// member tree, so a later build changes what an earlier reference shows.
struct TreeScene : CutScene {
    LightTree const& build() {
        // The record is read afresh on each call, so a change made directly to it is lost here;
        // only changes to the scene's settings get through.
        settingsRecord = LightCutSettings::read(parts);
        tree.build(lightList(), settingsRecord, &parts);
        return tree;
    }

    LightCutSettings settingsRecord;
    LightTree tree;
};

TEST(LightTreeTest, OneLightIsARootLeafAndIsLogged) {
    TreeScene scene;
    TestLight& light = scene.addLight(2.f, Pos(1.f, 2.f, 3.f));
    LightTree const& tree = scene.build();
    EXPECT_EQ(tree.width, 1);
    EXPECT_EQ(tree.height, 1);
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->id, 0);
    EXPECT_EQ(tree.root->light, &light);
    EXPECT_EQ(tree.leafOf(&light), tree.root);
    EXPECT_EQ(light.solverIndex, 0);
    EXPECT_EQ(scene.stats.getStatistic(Statistic::LIGHT_GROUPS), 1u);
    std::vector<LogMessage> const messages = scene.logger.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type(), LogMessage::Type::Debug);
    EXPECT_EQ(messages[0].id(), LogMessage::NO_ID);
    // The build time is the machine's: on a busy one a single light can take a millisecond.
    std::string const text = String::toNative(messages[0].text()).cStr();
    EXPECT_TRUE(std::regex_match(text, std::regex("LightTree built: width 1, height 1, time [0-9]+ ms"))) << text;
    // The whole weight of a single light: uniform share of its group plus its global share.
    EXPECT_NEAR(tree.root->estimate, 1.f - scene.settingsRecord.fracLocal, 1e-6f);
}

TEST(LightTreeTest, TopDownNumbersTwoLightsInPreOrder) {
    TreeScene scene;
    // Zero selects the top-down build, where the default is bottom-up.
    scene.setInt(SettingId::LightsHiesolverClusteringAlgorithm, 0);
    scene.addLight(1.f, Pos(-1.f, 0.f, 0.f));
    scene.addLight(1.f, Pos(1.f, 0.f, 0.f));
    LightTree const& tree = scene.build();
    EXPECT_EQ(tree.height, 2);
    EXPECT_EQ(tree.root->id, 0);
    EXPECT_EQ(tree.root->left->id, 1);
    EXPECT_EQ(tree.root->right->id, 2);
    checkTree(tree);
}

TEST(LightTreeTest, LightsWithoutPositiveFluxStayOut) {
    TreeScene scene;
    TestLight& dark = scene.addLight(0.f, Pos());
    TestLight& negative = scene.addLight(-1.f, Pos());
    TestLight& lit = scene.addLight(1.f, Pos());
    // Stands for an index left by an earlier build. The build has to reset it to -1 even though
    // the light gets no leaf.
    dark.solverIndex = 5;
    LightTree const& tree = scene.build();
    EXPECT_EQ(tree.width, 1);
    EXPECT_EQ(tree.leafOf(&dark), nullptr);
    EXPECT_EQ(tree.leafOf(&negative), nullptr);
    EXPECT_EQ(dark.solverIndex, -1);
    EXPECT_EQ(tree.leafOf(&lit), tree.root);
}

// The first two environment lights in list order are kept and the third is dropped, although it
// has the largest flux. Their flux is scaled by the scene size and then reduced so that it does
// not swamp the area lights.
TEST(LightTreeTest, AtMostTwoEnvironmentLightsWeighedAgainstTheAreaLights) {
    TreeScene scene;
    TestLight& first = scene.addEnvironment(4.f);
    TestLight& second = scene.addEnvironment(6.f);
    TestLight& third = scene.addEnvironment(8.f);
    scene.addLight(3.f, Pos());
    LightTree const& tree = scene.build();
    ASSERT_EQ(tree.envNodeCount, 2);
    EXPECT_EQ(tree.envNodes[0]->light, &first);
    EXPECT_EQ(tree.envNodes[1]->light, &second);
    // The single area light is the root with number 0. The environment nodes are numbered outside
    // that tree, yet can be looked up by number like its nodes.
    EXPECT_EQ(tree.envNodes[0]->id, 2);
    EXPECT_EQ(tree.envNodes[1]->id, 3);
    EXPECT_EQ(tree.envNodes[0]->flags, 0x009u);
    EXPECT_EQ(tree.leafOf(&third), nullptr);
    EXPECT_EQ(tree.nodeById(3), tree.envNodes[1]);

    float const diagonal = scene.settingsRecord.sceneDiagonal;
    // The box diagonal is about 34.64, a quarter of it 8.66, and the square of that 75.
    double const envScale = double(diagonal * 0.25f) * double(diagonal * 0.25f);
    // The kept lights have flux 4 + 6 = 10, so the weight is 2 * 3 / (10 * 75) = 0.008. The first
    // node ends up with 4 * 75 * 0.008 = 2.4, and both together with 6, twice the area flux.
    double const envWeight = std::min(1., 2. * 3. / (10. * envScale));
    EXPECT_NEAR(tree.envNodes[0]->flux, 4. * envScale * envWeight, 1e-4 * 4. * envScale * envWeight);
    EXPECT_EQ(scene.stats.getStatistic(Statistic::LIGHT_GROUPS), 3u);
}

TEST(LightTreeTest, OneAreaAndOneEnvironmentLightKeepFullEnvironmentWeight) {
    TreeScene scene;
    scene.addEnvironment(4.f);
    scene.addLight(3.f, Pos());
    LightTree const& tree = scene.build();
    float const diagonal = scene.settingsRecord.sceneDiagonal;
    float const envScale = (diagonal * 0.25f) * (diagonal * 0.25f);
    ASSERT_EQ(tree.envNodeCount, 1);
    // No reduction applies here: the node keeps 4 * 75 = 300 against an area flux of 3.
    EXPECT_FLOAT_EQ(tree.envNodes[0]->flux, 4.f * envScale);
    // The two groups' weights sum to what uniform and global selection share out.
    float const fracLocal = scene.settingsRecord.fracLocal;
    EXPECT_NEAR(tree.envNodes[0]->estimate + tree.root->estimate, 1.f - fracLocal, 1e-5f);
}

// Environment lights live beside the tree, so without area lights the root stays null and the
// width 0. The environment light still counts as a group.
TEST(LightTreeTest, OnlyEnvironmentLightsMakeNoTreeAndNoLogLine) {
    TreeScene scene;
    scene.addEnvironment(4.f);
    LightTree const& tree = scene.build();
    EXPECT_EQ(tree.envNodeCount, 1);
    EXPECT_EQ(tree.width, 0);
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_TRUE(scene.logger.messages().empty());
    EXPECT_EQ(scene.stats.getStatistic(Statistic::LIGHT_GROUPS), 1u);
}

TEST(LightTreeTest, GroupsAreInstanceAndMaterial) {
    TreeScene scene;
    SceneInstance* const a = scene.addInstance(7);
    SceneInstance* const b = scene.addInstance(3);
    // An instance object of its own with the same number counts as the same instance.
    SceneInstance* const aTwin = scene.addInstance(7);
    Abstract::Material* const red = scene.addMaterial();
    Abstract::Material* const blue = scene.addMaterial();
    scene.addLight(1.f, Pos(0.f, 0.f, 0.f), Dir(0.f, 0.f, -1.f), a, red);
    scene.addLight(1.f, Pos(1.f, 0.f, 0.f), Dir(0.f, 0.f, -1.f), a, blue);
    scene.addLight(1.f, Pos(2.f, 0.f, 0.f), Dir(0.f, 0.f, -1.f), a, red);
    scene.addLight(1.f, Pos(3.f, 0.f, 0.f), Dir(0.f, 0.f, -1.f), aTwin, blue);
    scene.addLight(1.f, Pos(4.f, 0.f, 0.f), Dir(0.f, 0.f, -1.f), b, red);
    scene.addLight(1.f, Pos(5.f, 0.f, 0.f));
    scene.addLight(1.f, Pos(6.f, 0.f, 0.f));
    LightTree const& tree = scene.build();
    // {a red} {a blue} {b red} and the two lights without instance.
    EXPECT_EQ(scene.stats.getStatistic(Statistic::LIGHT_GROUPS), 5u);
    checkTree(tree);
    // Leaves are numbered in group order before the renumbering, so a group's lights share the
    // weight of their group: uniform share per group, global share per flux.
    float const fracUniform = scene.settingsRecord.fracUniform;
    float const fracGlobal = scene.settingsRecord.fracGlobal;
    auto const estimateOf = [&](int const light) { return tree.leafOf(scene.lights[std::size_t(light)].get())->estimate; };
    // The uniform share is split among five groups and then between the two lights of this one,
    // the global share among seven equal fluxes: 0.34 / 5 / 2 + 0.33 / 7 is about 0.081.
    EXPECT_NEAR(estimateOf(0), fracUniform / 5.f / 2.f + fracGlobal / 7.f, 1e-6f);
    // Light 1 shares its group with light 3 through the twin instance. Were the twin a group of
    // its own, the uniform term would not be halved.
    EXPECT_NEAR(estimateOf(1), fracUniform / 5.f / 2.f + fracGlobal / 7.f, 1e-6f);
    // Alone in its group, the light keeps the group's whole uniform part: 0.068 + 0.047 is about
    // 0.115.
    EXPECT_NEAR(estimateOf(4), fracUniform / 5.f + fracGlobal / 7.f, 1e-6f);
    EXPECT_NEAR(estimateOf(5), fracUniform / 5.f + fracGlobal / 7.f, 1e-6f);
}

TEST(LightTreeTest, EveryAlgorithmMetricAndStructureBuildsAConsistentTree) {
    // One engine runs through all 72 combinations, so each of them gets a different scene.
    std::mt19937 engine(3);
    std::uniform_real_distribution<float> coordinate(-5.f, 5.f);
    for (int algorithm = 0; algorithm <= 1; ++algorithm) {
        for (int metric = 0; metric <= 5; ++metric) {
            for (int structure = 0; structure <= 2; ++structure) {
                for (int start = 0; start <= 1; ++start) {
                    SCOPED_TRACE(testing::Message() << algorithm << " " << metric << " " << structure << " " << start);
                    TreeScene scene;
                    scene.setInt(SettingId::LightsHiesolverClusteringAlgorithm, algorithm);
                    scene.setInt(SettingId::LightsHiesolverClusteringMetric, metric);
                    scene.setInt(SettingId::LightsHiesolverClusteringStructure, structure);
                    scene.setInt(SettingId::LightsHiesolverClusteringStart, start);
                    SceneInstance* const shared = scene.addInstance(1);
                    for (int i = 0; i < 40; ++i) {
                        // The order in which these arguments draw from the engine is left to the
                        // compiler, so positions and normals can differ between builds. Check
                        // invariants here, not exact values.
                        Dir const normal = normalize(Dir(coordinate(engine), coordinate(engine), coordinate(engine)));
                        // The first 25 lights share an instance and the other 15 have none, so the
                        // build has to cluster inside a group as well as across groups. The flux
                        // runs from 0.5 to 6.5, so no light is left out.
                        scene.addLight(0.5f + float(i % 7), Pos(coordinate(engine), coordinate(engine), coordinate(engine)),
                                       normal, i < 25 ? shared : nullptr);
                    }
                    LightTree const& tree = scene.build();
                    EXPECT_EQ(tree.width, 40);
                    checkTree(tree);
                }
            }
        }
    }
}

// Positions give no axis to split along here, so the build has to divide by count: 16, 8, 4, 2, 1
// makes five levels. Splitting off one light at a time would make sixteen.
TEST(LightTreeTest, LightsAtOnePointSplitIntoABalancedTree) {
    TreeScene scene;
    scene.setInt(SettingId::LightsHiesolverClusteringAlgorithm, 0);
    for (int i = 0; i < 16; ++i) {
        scene.addLight(1.f, Pos(2.f, 2.f, 2.f));
    }
    LightTree const& tree = scene.build();
    EXPECT_EQ(tree.height, 5);
    checkTree(tree);
}

TEST(LightTreeTest, InnerNodesKeepACullingPlaneOnlyForAlignedNormals) {
    TreeScene scene;
    scene.setInt(SettingId::LightsHiesolverClusteringAlgorithm, 0);
    float const tilt = 0.02f; // about 1.1 degrees
    scene.addLight(1.f, Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, 1.f));
    scene.addLight(1.f, Pos(0.f, 0.f, -1.f), Dir(0.f, 0.f, 1.f));
    scene.addLight(1.f, Pos(9.f, 0.f, 0.f), normalize(Dir(tilt, 0.f, 1.f)));
    scene.addLight(1.f, Pos(9.f, 0.f, 1.f), Dir(0.f, 0.f, 1.f));
    LightTree const& tree = scene.build();
    // The pairs lie at x = 0 and x = 9, far enough apart for the top-down build to make each pair
    // siblings. The assertions below confirm this first, since otherwise the flags would be read
    // from unrelated nodes.
    LightTreeNode const* const aligned = tree.leafOf(scene.lights[0].get())->parent;
    LightTreeNode const* const tilted = tree.leafOf(scene.lights[2].get())->parent;
    ASSERT_EQ(aligned, tree.leafOf(scene.lights[1].get())->parent);
    ASSERT_EQ(tilted, tree.leafOf(scene.lights[3].get())->parent);
    EXPECT_TRUE(aligned->hasFlag(LightTreeNode::NODE_CULLING_PLANE));
    // The plane moves back to the rearmost of the two.
    EXPECT_FLOAT_EQ(aligned->cullingPoint.z, -1.f);
    EXPECT_FALSE(tilted->hasFlag(LightTreeNode::NODE_CULLING_PLANE));
}

TEST(LightTreeTest, LargeGroupsAreBuiltTopDown) {
    // An unknown metric stops the bottom-up build only; beyond 3000 lights in a group the build
    // goes top-down and never reads it.
    for (int const count : {3000, 3001}) {
        TreeScene scene;
        scene.setInt(SettingId::LightsHiesolverClusteringStart, 0);
        // The common instance puts all the lights into one group; without an instance each light
        // would form its own, and the group size would never reach the limit.
        SceneInstance* const instance = scene.addInstance(1);
        for (int i = 0; i < count; ++i) {
            scene.addLight(1.f, Pos(float(i % 50), float(i / 50), 0.f), Dir(0.f, 0.f, -1.f), instance);
        }
        // The record is filled by hand and the tree built directly, because the fixture's own
        // build would read the settings again and overwrite the metric.
        scene.settingsRecord = LightCutSettings::read(scene.parts);
        scene.settingsRecord.clusteringMetric = HsClusteringMetric(7);
        if (count == 3000) {
            EXPECT_THROW(scene.tree.build(scene.lightList(), scene.settingsRecord, &scene.parts), Exception);
            // A build that throws must leave an empty tree behind, with no root and no leaf to be
            // found for any light.
            EXPECT_EQ(scene.tree.root, nullptr);
            EXPECT_EQ(scene.tree.leafOf(scene.lights[0].get()), nullptr);
        } else {
            scene.tree.build(scene.lightList(), scene.settingsRecord, &scene.parts);
            EXPECT_EQ(scene.tree.width, 3001);
            checkTree(scene.tree);
        }
    }
}

TEST(LightTreeTest, InitialCutStaysWithinSixteenNodesAndNeverSplitsLeaves) {
    struct Case {
        int lights;
        int initCutSize;
        int expected;
    };
    // The expected size is the smallest of the light count, the requested size and 16: 3 lights
    // with 104 requested give 3, 40 with 100 give 16, and 40 with 5 give 5.
    for (Case const c : {Case{3, 104, 3}, Case{40, 100, 16}, Case{40, 5, 5}, Case{1, 10, 1}}) {
        TreeScene scene;
        for (int i = 0; i < c.lights; ++i) {
            scene.addLight(1.f, Pos(float(i), float(i * i % 7), 0.f));
        }
        scene.setInt(SettingId::LightsHiesolverInitCutSize, c.initCutSize);
        // Casting away const is allowed because the tree itself is a non-const member of the
        // fixture.
        LightTree& tree = const_cast<LightTree&>(scene.build());
        tree.findInitNodes(scene.settingsRecord);
        EXPECT_EQ(tree.initNodeCount, c.expected) << c.lights << " " << c.initCutSize;
        float flux = 0.f;
        for (int i = 0; i < tree.initNodeCount; ++i) {
            flux += tree.initNodes[i]->flux;
        }
        // The cut has to cover each light exactly once. Every light has flux 1, so a missing or
        // doubled node would shift the sum by at least 1.
        EXPECT_NEAR(flux, tree.root->flux, 1e-4f);
    }
}

TEST(LightTreeTest, GroupColorsGiveEachMaterialAndInstanceGroupAHue) {
    TreeScene scene;
    SceneInstance* const instance = scene.addInstance(1);
    Abstract::Material* const red = scene.addMaterial();
    Abstract::Material* const blue = scene.addMaterial();
    for (int i = 0; i < 3; ++i) {
        scene.addLight(1.f, Pos(float(i), 0.f, 0.f), Dir(0.f, 0.f, -1.f), instance, red);
        scene.addLight(1.f, Pos(float(i), 9.f, 0.f), Dir(0.f, 0.f, -1.f), instance, blue);
    }
    // A light without instance or material has no colour.
    scene.addLight(1.f, Pos(0.f, -9.f, 0.f));
    LightTree const& tree = scene.build();
    std::unordered_map<std::uint64_t, float> colors;
    float hue = 0.1f;
    // The hue is passed in at 0.1 and moved on by the call; after two coloured groups it stands at
    // 0.3. The light without instance and material adds neither an entry nor a step.
    tree.findGroupColors(tree.root, colors, 0.1f, hue);
    ASSERT_EQ(colors.size(), 2u);
    // The map is keyed by the sum of the material and instance addresses, so this has to match the
    // way the tree forms its keys.
    auto const keyOf = [&](Abstract::Material const* const material) {
        return std::uint64_t(reinterpret_cast<std::uintptr_t>(material)) +
               std::uint64_t(reinterpret_cast<std::uintptr_t>(instance));
    };
    float const first = colors.at(keyOf(red));
    float const second = colors.at(keyOf(blue));
    // The absolute value is taken because the shape of the tree decides which group is met first.
    EXPECT_NEAR(std::fabs(first - second), 0.6f, 1e-6f);
    EXPECT_NEAR(hue, 0.3f, 1e-6f);
}

TEST(LightTreeTest, RebuildReplacesThePreviousTree) {
    TreeScene scene;
    scene.addLight(1.f, Pos());
    scene.addLight(1.f, Pos(1.f, 0.f, 0.f));
    scene.build();
    // This destroys a light that a leaf of the first tree still points to. The next build has to
    // drop the old nodes without following their light pointers.
    scene.lights.pop_back();
    LightTree const& tree = scene.build();
    EXPECT_EQ(tree.width, 1);
    checkTree(tree);
    scene.lights.clear();
    scene.build();
    // The reference from the second build still names the same tree, now emptied by a build
    // without lights.
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tree.width, 0);
}

} // namespace
} // namespace Tessra
