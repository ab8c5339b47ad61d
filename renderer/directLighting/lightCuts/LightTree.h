#pragma once

#include "base/common/Array.h"
#include "base/common/Object.h"
#include "base/common/Stack.h"
#include "renderer/directLighting/ObjEntry.h"
#include "renderer/directLighting/lightCuts/BuildCluster.h"
#include "renderer/directLighting/lightCuts/LightGrouping.h"
#include "renderer/directLighting/lightCuts/LightTreeNode.h"

#include <chrono>
#include <cstdint>
#include <unordered_map>

namespace Tessra {

struct DirectSolverParts;
struct LightCutSettings;

// The binary tree of light clusters through which the hierarchical solver picks lights, rebuilt
// every frame: every leaf holds one area light with positive flux, every inner node bounds the
// lights below it. Up to two environment lights get leaves of their own beside the tree. After
// build the tree is only read, by every render thread at once.
class LightTree : public Noncopyable {
public:
    // The lights of one group (one instance and emitting material), contiguous in the clusters.
    struct LightGroup {
        std::int64_t count = 0;
        std::int64_t first = 0;
    };

    // The centre of a cluster's six-dimensional box and the cluster's index, reordered by the
    // top-down build in place of the much larger clusters.
    struct BuildClusterLite {
        float center[6];
        std::int64_t index;
    };

    static constexpr int MAX_INIT_NODES = 16;
    static constexpr int MAX_ENV_NODES = 2;
    // The bottom-up build serves at most this many groups and lights per group.
    static constexpr std::int64_t MAX_BOTTOM_UP = 3000;

    LightTree() = default;
    ~LightTree();

    // Rebuilds the tree from the frame's lights: groups them, weighs them for selection, clusters
    // them and logs the tree's size. Lights without positive point flux stay out; every light of
    // the list that did not enter gets solverIndex -1. `parts` (null for none) gives the statistics
    // sink and the logger.
    void build(LightList const& lights, LightCutSettings const& settings, DirectSolverParts const* parts);

    // The leaf of a light, null when the light is not in the tree or beside it.
    LightTreeNode const* leafOf(Abstract::Light const* light) const noexcept;

    // The tree node or environment leaf with that id, null for none.
    LightTreeNode const* nodeById(std::int64_t id) const noexcept;

    // Fills initNodes with a breadth-first cut of min(width, initCutSize, 16) nodes; leaves are
    // kept as they are, so the cut stops growing when only leaves are left.
    void findInitNodes(LightCutSettings const& settings);

    // Gives every group of one material and one instance below `node` a hue, keyed by the sum of
    // the two addresses. Subtrees that reach leaves without a common material or instance are
    // left out.
    void findGroupColors(LightTreeNode const* node, std::unordered_map<std::uint64_t, float>& colors, float step,
                         float& hue) const;

    void printTree(void const* cut, float scale) const noexcept;

    // Builds the subtree over the records first to last (inclusive) and returns the cluster that
    // stands for it; `nextId` numbers the nodes in pre-order.
    BuildCluster& buildTopDown(Array<BuildCluster>& clusters, Array<BuildClusterLite>& lite, long first, long last,
                               BuildCluster::BoundingBox6 const& box, LightCutSettings const& settings,
                               long& nextId) const;

    // Reorders the records first to last (at least three) into two non-empty parts along the
    // box's longest axis; `mid` receives the last index of the first part.
    void divideLights(Array<BuildClusterLite>& lite, long first, long last, BuildCluster::BoundingBox6 const& box,
                      long& mid) const;

    // Partitions the records first to last into those with center[axis] <= split and those above.
    void divideLightsAlongAxis(Array<BuildClusterLite>& lite, long first, long last, int axis, float split,
                               long& mid) const;

    // Numbers the subtree of `node` in pre-order from counter + 1.
    void assignBetterId(LightTreeNode* node, long& counter) const;

    // Merges cluster `b` into `a`: bounds and height of the union and a new inner node `id` over
    // both nodes.
    static void mergeClusters(BuildCluster& a, BuildCluster const& b, bool withBox6, LightCutSettings const& settings,
                              std::int64_t id);

    template <typename Metric, bool KEEP_BOX6>
    static BuildCluster buildBottomUp(Array<BuildCluster>& clusters, Stack<LightGroup> const& groups,
                                      Metric const& metric, LightCutSettings const& settings);

    template <typename Metric, bool KEEP_BOX6>
    static BuildCluster& buildPartBottomUp(Array<BuildCluster>& clusters, std::int64_t begin, std::int64_t end,
                                           Metric const& metric, LightCutSettings const& settings,
                                           std::int64_t& nextId);

    // Number of leaves: the non-environment lights with positive flux.
    std::int64_t width = 0;
    std::int32_t height = 0;
    LightTreeNode* root = nullptr;
    // An initial cut of the tree (not owned), made by findInitNodes.
    LightTreeNode* initNodes[MAX_INIT_NODES] = {};
    std::int32_t initNodeCount = 0;
    // Leaves of environment lights, owned, not linked into the tree.
    LightTreeNode* envNodes[MAX_ENV_NODES] = {};
    std::int32_t envNodeCount = 0;

private:
    // The lights that enter the tree: their fluxes by solverIndex (environment lights scaled), their
    // groups, and the flux sums of the environment and the other lights.
    struct AcceptedLights {
        Array<float> flux;
        LightGrouping grouping;
        int count = 0;
        std::int64_t nonEnvCount = 0;
        double envSum = 0.;
        double nonEnvSum = 0.;
    };

    // The area-light leaves in cluster form, the lights of a group in consecutive clusters, with the
    // groups and the box of all leaves.
    struct Leaves {
        Array<BuildCluster> clusters;
        Stack<LightGroup> groups;
        std::int64_t largestGroup = 0;
        BuildCluster::BoundingBox6 sceneBox = BuildCluster::BoundingBox6::empty();
    };

    void clear() noexcept;
    // Accepts the lights with positive flux, at most MAX_ENV_NODES of them environment lights, gives
    // them their solverIndex and groups them; every other light gets solverIndex -1.
    static AcceptedLights acceptLights(LightList const& lights, float envScale);
    // Makes one leaf per accepted light with its selection weight: the environment leaves beside
    // the tree, the area lights' leaves as clusters to build the tree from.
    Leaves makeLeaves(Stack<Stack<Abstract::Light*>> const& groups, AcceptedLights const& accepted,
                      LightCutSettings const& settings);
    // Logs the tree's size and the time since `started` through the logger of `parts`.
    void logBuild(DirectSolverParts const* parts, std::chrono::steady_clock::time_point started) const;
    // Clusters the leaves into the tree, bottom-up or top-down as the settings and sizes say, and
    // sets root and height. On failure the nodes made so far are freed and the tree has no root.
    void buildNodes(Array<BuildCluster>& clusters, Stack<LightGroup> const& groups, std::int64_t largestGroup,
                    BuildCluster::BoundingBox6 sceneBox, LightCutSettings const& settings);
    // Clusters the leaves bottom-up with the metric that the settings name; metrics on the
    // six-dimensional boxes get them normalised to the scene's unit box first.
    BuildCluster buildBottomUpWithMetric(Array<BuildCluster>& clusters, Stack<LightGroup> const& groups,
                                         Pos const& sceneMinimum, float scale, LightCutSettings const& settings) const;
    // Fills the table of nodes by id.
    void indexNodes();

    // The leaf of every accepted light by its solverIndex, environment leaves included.
    Array<LightTreeNode*> mLeaves;
    Array<LightTreeNode*> mNodesById;
};

// The index of the first entry of a stack of cut clusters whose node has the id of `node`, or -1.
int isInCutClusters(void const* cut, LightTreeNode const* node);

// The sum of the bounds of a stack of cut clusters; 0 for an empty one.
float getCutClustersEstimatesSum(void const* cut);

} // namespace Tessra
