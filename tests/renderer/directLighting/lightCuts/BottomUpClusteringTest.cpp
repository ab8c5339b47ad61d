/*
 * Tests how bottom-up clustering merges light clusters into a tree: which pair goes first, how new
 * nodes are numbered, and what the start and structure settings change. Leaves turns a list of
 * positions into leaf clusters, and its cluster() runs the build with the current settings, so
 * these must be changed before that call. The tests then read node ids and light pointers from the
 * root, or compare whole trees as text through shapeOf(). One test calls the Walter metric
 * directly on unmerged clusters.
 */
#include "renderer/directLighting/lightCuts/ClusteringMetrics.h"
#include "renderer/directLighting/lightCuts/LightTreeBottomUp.h"

#include "tests/renderer/directLighting/lightCuts/LightCutFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using namespace Testing;

// Leaf clusters over point lights, numbered 0 .. n-1 as the tree build numbers them; the nodes
// that clustering makes are freed with the clusters' final root.
struct Leaves {
    // Every light has flux 1 and faces down unless normals are given; then there must be one for
    // each position. The clusters are sized up front and filled in place, with node ids equal to
    // their index.
    explicit Leaves(std::vector<Pos> const& positions, std::vector<Dir> const& normals = {}) : clusters(int(positions.size())) {
        for (std::size_t i = 0; i < positions.size(); ++i) {
            Dir const normal = normals.empty() ? Dir(0.f, 0.f, -1.f) : normals[i];
            lights.push_back(cutLight(1.f, positions[i], normal, 0.f));
            BuildCluster& cluster = clusters[int(i)];
            cluster.height = 1;
            cluster.posBox = lights.back()->getBoundingBox(-1.f, Abstract::Light::Emission);
            cluster.normalBox = lights.back()->getNormalBoundingBox(-1.f, Abstract::Light::Emission);
            cluster.iesCenterBox = cluster.posBox;
            // Combines the position and normal boxes, so it has to come after both are set.
            cluster.box6 = BuildCluster::BoundingBox6::of(cluster.posBox, cluster.normalBox);
            cluster.node = new LightTreeNode(std::int64_t(i), lights.back().get(), 1.f, cluster.posBox,
                                             cluster.normalBox, cluster.iesCenterBox, 1.f, 0.f, settings);
        }
    }

    ~Leaves() {
        std::set<LightTreeNode*> roots;
        for (BuildCluster const& cluster : clusters) {
            LightTreeNode* top = cluster.node;
            // A cluster may hold a leaf or a node that came from a merge; climbing the parents
            // ends at the root in either case. Where nothing was merged, each leaf is its own
            // root.
            while (top->parent != nullptr) {
                top = top->parent;
            }
            // Many clusters reach the same root, and the set makes sure it is deleted once. It
            // also holds several roots when a build throws before it is finished.
            roots.insert(top);
        }
        for (LightTreeNode* const root : roots) {
            delete root;
        }
    }

    template <typename Metric>
    LightTreeNode const* cluster(Metric const& metric, std::vector<LightTree::LightGroup> const& groupList = {}) {
        // The returned root belongs to this object and dies with it. A build links the leaf nodes
        // to parents, so use a fresh Leaves for each tree.
        Stack<LightTree::LightGroup> groups;
        for (LightTree::LightGroup const& group : groupList) {
            groups.push(group);
        }
        return LightTree::buildBottomUp<Metric, false>(clusters, groups, metric, settings).node;
    }

    LightCutSettings settings;
    std::vector<std::unique_ptr<TestLight>> lights;
    Array<BuildCluster> clusters;
};

std::vector<Pos> randomPositions(int const count, unsigned const seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> coordinate(-10.f, 10.f);
    std::vector<Pos> result;
    for (int i = 0; i < count; ++i) {
        // The language leaves open which of the three draws is made first, so no test relies on
        // particular coordinates, only on equal seeds giving equal lists.
        result.emplace_back(coordinate(engine), coordinate(engine), coordinate(engine));
    }
    return result;
}

// The merges of a tree with its leaves named by their lights' x, e.g. ((0 1) 3), the two sides of
// every node in text order: which cluster of a pair keeps its place is the structure's choice.
std::string shapeOf(LightTreeNode const* node) {
    if (node->isLeaf()) {
        // The name is x with six decimals, such as 3.000000, so lights compared this way need
        // different x values.
        return std::to_string(static_cast<TestLight const*>(node->light)->center.x);
    }
    std::string const left = shapeOf(node->left);
    std::string const right = shapeOf(node->right);
    return "(" + std::min(left, right) + " " + std::max(left, right) + ")";
}

TEST(BottomUpClusteringTest, CheapestPairMergesFirst) {
    Leaves leaves({Pos(0.f, 0.f, 0.f), Pos(1.f, 0.f, 0.f), Pos(3.f, 0.f, 0.f)});
    // Without this setting the build would look at the light groups first, and none are given
    // here.
    leaves.settings.clusteringStart = HsClusteringStart::AtLeaves;
    LightTreeNode const* const root = leaves.cluster(BBox3CenterDistance{});
    // Numbers run on from the leaves, in order of creation.
    EXPECT_EQ(root->id, 4);
    // The gaps are 1, 2 and 3, so lights 0 and 1 merge first, into node 3 with its centre at 0.5.
    // The root then takes number 4.
    EXPECT_EQ(root->left->id, 3);
    EXPECT_EQ(root->left->left->light, leaves.lights[0].get());
    EXPECT_EQ(root->left->right->light, leaves.lights[1].get());
    EXPECT_EQ(root->right->light, leaves.lights[2].get());
    EXPECT_FLOAT_EQ(root->left->center.x, 0.5f);
}

TEST(BottomUpClusteringTest, EqualCostsMergeTheLowestPositionsFirst) {
    Leaves leaves({Pos(0.f, 0.f, 0.f), Pos(2.f, 0.f, 0.f), Pos(10.f, 0.f, 0.f), Pos(12.f, 0.f, 0.f)});
    leaves.settings.clusteringStart = HsClusteringStart::AtLeaves;
    LightTreeNode const* const root = leaves.cluster(BBox3CenterDistance{});
    // Both outer pairs are 2 apart. The tie goes to the pair with the lower positions, which gets
    // node 4, and the other pair gets node 5.
    EXPECT_EQ(root->left->id, 4);
    EXPECT_EQ(root->left->left->light, leaves.lights[0].get());
    EXPECT_EQ(root->right->id, 5);
}

TEST(BottomUpClusteringTest, UnknownStructureStopsOnlyBeyondNineClusters) {
    for (int const count : {9, 10}) {
        Leaves leaves(randomPositions(count, 1));
        leaves.settings.clusteringStart = HsClusteringStart::AtLeaves;
        leaves.settings.clusteringStructure = HsClusteringStructure(3);
        if (count == 9) {
            // Nine leaves use the ids 0 to 8, and their eight merges use 9 to 16. With so few
            // clusters the structure setting has no effect, so the value 3 goes unnoticed until
            // there are ten.
            EXPECT_EQ(leaves.cluster(BBox3CenterDistance{})->id, 16);
        } else {
            EXPECT_THROW(leaves.cluster(BBox3CenterDistance{}), Exception);
        }
    }
}

TEST(BottomUpClusteringTest, HeapStructuresMergeLikeBruteForceForSymmetricMetrics) {
    std::vector<Pos> const positions = randomPositions(60, 5);
    auto const shapeWith = [&](HsClusteringStructure const structure, auto const& metric) {
        // Each structure starts from its own leaves at the same positions. The tree is freed when
        // this lambda returns, which is why it hands back text and not a root.
        Leaves leaves(positions);
        leaves.settings.clusteringStart = HsClusteringStart::AtLeaves;
        leaves.settings.clusteringStructure = structure;
        return shapeOf(leaves.cluster(metric));
    };
    // The two metrics have different types, so a flag picks between them instead of a variable
    // holding one.
    for (bool const walter : {false, true}) {
        auto const shape = [&](HsClusteringStructure const structure) {
            return walter ? shapeWith(structure, WalterMetric{400.f}) : shapeWith(structure, BBox3CenterDistance{});
        };
        std::string const bruteForce = shape(HsClusteringStructure::Bruteforce);
        EXPECT_EQ(shape(HsClusteringStructure::Heap), bruteForce);
        EXPECT_EQ(shape(HsClusteringStructure::HeapDiff), bruteForce);
    }
}

TEST(BottomUpClusteringTest, OneGroupClustersLikeTheLeaves) {
    std::vector<Pos> const positions = randomPositions(20, 9);
    Leaves atLeaves(positions);
    atLeaves.settings.clusteringStart = HsClusteringStart::AtLeaves;
    Leaves atGroups(positions);
    atGroups.settings.clusteringStart = HsClusteringStart::AtGroups;
    // A group is given as its number of lights and its first leaf: {20, 0} covers all twenty, so
    // the group pass does the whole job.
    EXPECT_EQ(shapeOf(atGroups.cluster(BBox3CenterDistance{}, {{20, 0}})),
              shapeOf(atLeaves.cluster(BBox3CenterDistance{})));
}

TEST(BottomUpClusteringTest, GroupsAreClusteredFirstAndNumberedAcrossPasses) {
    Leaves leaves({Pos(0.f, 0.f, 0.f), Pos(10.f, 0.f, 0.f), Pos(1.f, 0.f, 0.f), Pos(11.f, 0.f, 0.f)});
    // The groups are leaves 0 and 1, then 2 and 3. The start setting is left at its default, which
    // clusters inside the groups before joining them.
    LightTreeNode const* const root = leaves.cluster(BBox3CenterDistance{}, {{2, 0}, {2, 2}});
    // Each group makes its node first (4 and 5), although the leaves 0 and 2 are the closest pair.
    EXPECT_EQ(root->id, 6);
    EXPECT_EQ(root->left->id, 4);
    EXPECT_EQ(root->right->id, 5);
    EXPECT_EQ(root->left->right->light, leaves.lights[1].get());
}

TEST(BottomUpClusteringTest, WalterMetricIgnoresNormalsWithoutACommonAxis) {
    Leaves opposite({Pos(0.f, 0.f, 0.f), Pos(2.f, 0.f, 0.f)}, {Dir(0.f, 0.f, 1.f), Dir(0.f, 0.f, -1.f)});
    Leaves aligned({Pos(0.f, 0.f, 0.f), Pos(2.f, 0.f, 0.f)}, {Dir(0.f, 0.f, 1.f), Dir(0.f, 0.f, 1.f)});
    Leaves tilted({Pos(0.f, 0.f, 0.f), Pos(2.f, 0.f, 0.f)}, {Dir(0.f, 0.f, 1.f), Dir(1.f, 0.f, 0.f)});
    WalterMetric const metric{100.f};
    // The squared distance 2 * 2 = 4, times 2 for the summed flux of two lights.
    float const positional = 2.f * 4.f;
    EXPECT_FLOAT_EQ(metric(opposite.clusters[0], opposite.clusters[1]), positional);
    EXPECT_FLOAT_EQ(metric(aligned.clusters[0], aligned.clusters[1]), positional);
    // Normals at a right angle add a cost on top of the distance. Equal normals add none because
    // there is no angle between them, and opposite ones add none because they have no common axis.
    EXPECT_GT(metric(tilted.clusters[0], tilted.clusters[1]), positional + 1.f);
}

} // namespace
} // namespace Tessra
