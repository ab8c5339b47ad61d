/*
 * Builds a binary tree over the frame's area lights and a separate row of leaves for environment
 * lights, giving each leaf the weight by which it is selected. build runs acceptLights, which
 * gives each usable light a solverIndex, then makeLeaves, buildNodes and indexNodes. The
 * solverIndex links a light to its slot in mLeaves, while node ids index mNodesById. Both build
 * algorithms merge clusters pairwise and number the finished nodes depth first. findInitNodes
 * works on the finished tree.
 */
#include "renderer/directLighting/lightCuts/LightTree.h"

#include "base/string/ToStr.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/directLighting/lightCuts/ClusteringMetrics.h"
#include "renderer/directLighting/lightCuts/LightCut.h"
#include "renderer/directLighting/lightCuts/LightCutSettings.h"
#include "renderer/directLighting/lightCuts/LightGrouping.h"
#include "renderer/directLighting/lightCuts/LightTreeBottomUp.h"
#include "renderer/directLighting/DirectSolverParts.h"
#include "renderer/lights/EmissionExponent.h"
#include "renderer/lights/Light.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/stats/Stats.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace Tessra {

namespace {

// The cosine-power exponent of a group's emission lobe, from its material: the power whose lobe
// has the IES profile's mean cosine, or glossiness^10 * 9999.
float emissionExponent(Abstract::Material const* const material) {
    if (material == nullptr) {
        return 0.f;
    }
    Abstract::DirectionDistribution const* const profile = material->emission.iesProfile.get();
    if (profile != nullptr) {
        return meanCosineExponent(profile->getMeanCosine(profile->getMeanDirection()));
    }
    return glossinessExponent(material->emission.glossiness);
}

// Maps the position half of a six-dimensional box into the scene's unit box.
void normalisePositions(BuildCluster::BoundingBox6& box, Pos const& sceneMinimum, float const scale) noexcept {
    box.positionMin = toPos((box.positionMin - sceneMinimum) * scale);
    box.positionMax = toPos((box.positionMax - sceneMinimum) * scale);
}

// Numbers the leaves and inner nodes of a subtree into a table indexed by node id.
void collectNodes(LightTreeNode* node, Array<LightTreeNode*>& byId) {
    // Recursion covers the left children and the loop the right ones, so the stack grows only with
    // the left turns on a path. The ids must be final and lie within the table.
    while (node != nullptr) {
        byId[int(node->id)] = node;
        if (node->isLeaf()) {
            return;
        }
        collectNodes(node->left, byId);
        node = node->right;
    }
}

} // namespace

LightTree::~LightTree() {
    clear();
}

// Only the root and the environment leaves are deleted here; mLeaves and mNodesById merely refer
// to nodes. The lights keep their old solverIndex, which leafOf allows for.
void LightTree::clear() noexcept {
    delete root;
    root = nullptr;
    for (LightTreeNode*& leaf : envNodes) {
        delete leaf;
        leaf = nullptr;
    }
    envNodeCount = 0;
    initNodeCount = 0;
    std::fill(std::begin(initNodes), std::end(initNodes), nullptr);
    width = 0;
    height = 0;
    mLeaves.dealloc();
    mNodesById.dealloc();
}

LightTreeNode const* LightTree::leafOf(Abstract::Light const* const light) const noexcept {
    int const index = light->solverIndex;
    if (index < 0 || index >= mLeaves.size()) {
        return nullptr;
    }
    LightTreeNode const* const leaf = mLeaves[index];
    // An index left from an earlier build can lie within range yet belong to another light, so the
    // leaf's own light is compared as well.
    return leaf != nullptr && leaf->light == light ? leaf : nullptr;
}

LightTreeNode const* LightTree::nodeById(std::int64_t const id) const noexcept {
    // Not every id in range has a node. With three area lights the tree uses 0 to 4 and
    // environment leaves start at 6, so 5 gives null.
    return id >= 0 && id < mNodesById.size() ? mNodesById[int(id)] : nullptr;
}

void LightTree::mergeClusters(BuildCluster& a, BuildCluster const& b, bool const withBox6,
                              LightCutSettings const& settings, std::int64_t const id) {
    // The bounds are merged first because the new parent is built from a's enlarged boxes. The
    // nodes of a and b become its left and right child; b still points at its node, which now has
    // a parent.
    a.mergeBounds(b, withBox6);
    a.node = new LightTreeNode(id, a.node, b.node, a.posBox, a.normalBox, a.iesCenterBox, settings);
}

void LightTree::build(LightList const& lights, LightCutSettings const& settings, DirectSolverParts const* const parts) {
    auto const started = std::chrono::steady_clock::now();
    clear();
    if (lights.empty()) {
        return;
    }
    // An environment light counts with its flux through a disc a quarter of the scene's diagonal
    // across, so that it competes with the area lights on equal terms.
    float const envScale = (settings.sceneDiagonal * 0.25f) * (settings.sceneDiagonal * 0.25f);
    AcceptedLights const accepted = acceptLights(lights, envScale);
    // With no light that emits, the tree stays in the empty state that clear left.
    if (accepted.count == 0) {
        return;
    }

    Stack<Stack<Abstract::Light*>> const groups = accepted.grouping.groupsInOrder();
    if (parts != nullptr && parts->stats != nullptr) {
        parts->stats->setSceneStatistic(Statistic::LIGHT_GROUPS, std::uint64_t(groups.size()));
    }
    Leaves leaves = makeLeaves(groups, accepted, settings);

    width = accepted.nonEnvCount;
    height = 0;
    if (width > 0) {
        buildNodes(leaves.clusters, leaves.groups, leaves.largestGroup, leaves.sceneBox, settings);
    }
    // This is needed even without area lights, so that environment leaves can be found by id.
    indexNodes();
    if (width > 0) {
        logBuild(parts, started);
    }
}

// Gives the accepted lights consecutive indices in list order and stores each flux under that
// index. Rejected lights keep solverIndex -1.
LightTree::AcceptedLights LightTree::acceptLights(LightList const& lights, float const envScale) {
    AcceptedLights accepted;
    accepted.flux = Array<float>(lights.size());
    int environmentCount = 0;
    for (int i = 0; i < lights.size(); ++i) {
        Abstract::Light* const light = lights[i].obj;
        light->solverIndex = -1;
        float flux = light->getPointFlux();
        // The negated comparison also drops a flux that is not a number, which would otherwise
        // spoil the sums.
        if (!(flux > 0.f)) {
            continue;
        }
        if (light->isEnvironment()) {
            // Environment lights beyond the fixed number of slots are left out of the tree, and so
            // out of the sums.
            if (environmentCount == MAX_ENV_NODES) {
                continue;
            }
            ++environmentCount;
            // The scaled value is what gets summed and stored, so later steps can compare it
            // directly with the flux of area lights.
            flux *= envScale;
            accepted.envSum += flux;
        } else {
            accepted.nonEnvSum += flux;
            ++accepted.nonEnvCount;
        }
        accepted.grouping.add(light, i);
        light->solverIndex = accepted.count;
        accepted.flux[accepted.count] = flux;
        ++accepted.count;
    }
    return accepted;
}

LightTree::Leaves LightTree::makeLeaves(Stack<Stack<Abstract::Light*>> const& groups, AcceptedLights const& accepted,
                                        LightCutSettings const& settings) {
    // A leaf's selection weight mixes a uniform share per group with a share of the total flux;
    // with three or more lights the environment may hold at most two thirds of that flux.
    double envWeight = 1.;
    if (accepted.count >= 3 && accepted.envSum > 0.) {
        // With an area flux of 1 and an environment flux of 10 the weight is 0.2, which leaves the
        // environment 2 out of 3.
        envWeight = std::min(1., 2. * accepted.nonEnvSum / accepted.envSum);
    }
    float const uniformShare = settings.fracUniform / float(groups.size());
    // Multiplied by each leaf's flux and summed over the leaves, this comes to fracGlobal; the
    // uniform shares come to fracUniform. The estimates of all leaves thus add up to 1 -
    // fracLocal.
    float const globalShare = float(settings.fracGlobal / (accepted.nonEnvSum + accepted.envSum * envWeight));
    // Environment leaves are numbered after the tree's 2 * width - 1 nodes.
    std::int64_t nextEnvId = 2 * accepted.nonEnvCount;

    mLeaves = Array<LightTreeNode*>(accepted.count);
    std::fill(mLeaves.begin(), mLeaves.end(), nullptr);
    Leaves leaves;
    leaves.clusters = Array<BuildCluster>(static_cast<int>(accepted.nonEnvCount));
    std::int64_t nextLeafId = 0;
    for (Stack<Abstract::Light*> const& group : groups) {
        Abstract::Light* const last = group.back();
        if (last->isEnvironment()) {
            float const flux = float(double(accepted.flux[last->solverIndex]) * envWeight);
            LightTreeNode* const leaf = LightTreeNode::makeEnvironmentLeaf(
                nextEnvId++, last, flux, globalShare * flux + uniformShare, settings.fracLocal);
            envNodes[envNodeCount++] = leaf;
            mLeaves[last->solverIndex] = leaf;
            continue;
        }
        // The lights of a group get consecutive clusters and share the group's uniform share.
        leaves.groups.push({group.size(), nextLeafId});
        leaves.largestGroup = std::max<std::int64_t>(leaves.largestGroup, group.size());
        // One material serves the whole group, since lights are grouped by it; a light without an
        // instance is alone in its group.
        float const exponent = emissionExponent(group[0]->material);
        float groupFlux = 0.f;
        for (Abstract::Light* const light : group) {
            groupFlux += accepted.flux[light->solverIndex];
        }
        // For fluxes 1 and 3, a uniform share of 0.1 and a global share of 0.05, the factor is 0.1
        // / 4 + 0.05 = 0.075. The estimates are then 0.075 and 0.225, together the group's 0.1
        // plus 0.05 * 4.
        float const factor = uniformShare / groupFlux + globalShare;
        for (Abstract::Light* const light : group) {
            BuildCluster& cluster = leaves.clusters[int(nextLeafId)];
            float const flux = accepted.flux[light->solverIndex];
            cluster.height = 1;
            cluster.posBox = light->getBoundingBox(-1.f, Abstract::Light::Emission);
            cluster.normalBox = light->getNormalBoundingBox(-1.f, Abstract::Light::Emission);
            cluster.iesCenterBox = light->usesIesCenter() ? light->getIesCenterBoundingBox(-1.f) : cluster.posBox;
            cluster.box6 = BuildCluster::BoundingBox6::of(cluster.posBox, cluster.normalBox);
            // Only area lights extend this box, so a distant environment does not affect the scale
            // that buildNodes derives from it.
            leaves.sceneBox.add(cluster.box6);
            // The id is provisional: both build algorithms renumber the leaves together with the
            // inner nodes.
            cluster.node = new LightTreeNode(nextLeafId, light, flux, cluster.posBox, cluster.normalBox,
                                             cluster.iesCenterBox, factor * flux, exponent, settings);
            mLeaves[light->solverIndex] = cluster.node;
            ++nextLeafId;
        }
    }
    return leaves;
}

void LightTree::logBuild(DirectSolverParts const* const parts,
                         std::chrono::steady_clock::time_point const started) const {
    auto const elapsed = std::chrono::steady_clock::now() - started;
    long long const milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    if (parts != nullptr && parts->logger != nullptr) {
        String const text = "LightTree built: width " + toStr(width) + ", height " + toStr(height) + ", time " +
                            toStr(milliseconds) + " ms";
        parts->logger->log(LogMessage(LogMessage::Type::Debug, text));
    }
}

// Expects one finished leaf per cluster and sets root and height. The scene box comes by value
// because the top-down path rescales it. If building throws, the area lights are withdrawn, the
// environment leaves stay and the exception goes on to the caller.
void LightTree::buildNodes(Array<BuildCluster>& clusters, Stack<LightGroup> const& groups,
                           std::int64_t const largestGroup, BuildCluster::BoundingBox6 sceneBox,
                           LightCutSettings const& settings) {
    Dir const extent = sceneBox.positionMax - sceneBox.positionMin;
    float const largestExtent = std::max({extent.x, extent.y, extent.z});
    // Lights that all sit at one point keep their positions: every split then falls back to the
    // middle of the range.
    float const scale = largestExtent > 0.f && std::isfinite(1.f / largestExtent) ? 1.f / largestExtent : 1.f;
    // Too many groups, or a single group that is too large, forces the top-down path even when the
    // settings ask for bottom up.
    bool const bottomUp = settings.clusteringAlgorithm != HsClusteringAlgorithm::TopDown &&
                          std::max<std::int64_t>(groups.size(), largestGroup) <= MAX_BOTTOM_UP;
    try {
        if (bottomUp) {
            // Bottom up: within each range, merge the cheapest pair of clusters by the metric until
            // one is left.
            BuildCluster const result =
                buildBottomUpWithMetric(clusters, groups, sceneBox.positionMin, scale, settings);
            root = result.node;
            height = result.height;
            // The counter is raised before each use, so starting at -1 gives the root id 0.
            long counter = -1;
            assignBetterId(root, counter);
        } else {
            // Top down: split the clusters' 6-D centres (position and normal) recursively at the
            // middle of their widest axis, on positions normalised to the scene's largest extent.
            Pos const sceneMinimum = sceneBox.positionMin;
            normalisePositions(sceneBox, sceneMinimum, scale);
            Array<BuildClusterLite> lite(clusters.size());
            for (int i = 0; i < clusters.size(); ++i) {
                normalisePositions(clusters[i].box6, sceneMinimum, scale);
                BuildCluster::BoundingBox6 const& box = clusters[i].box6;
                for (int axis = 0; axis < 6; ++axis) {
                    // The centres are taken after scaling, because divideLights compares position
                    // and normal extents with each other and splits at coordinates of the scaled
                    // boxes.
                    lite[i].center[axis] = (box.lower(axis) + box.upper(axis)) * 0.5f;
                }
                lite[i].index = i;
            }
            long counter = -1;
            // The result refers to one of the clusters, the one in which all the others were
            // gathered.
            BuildCluster const& result = buildTopDown(clusters, lite, 0, long(width) - 1, sceneBox, settings, counter);
            root = result.node;
            height = result.height;
        }
    } catch (...) {
        // The tree keeps no area lights; the clusters still hold the roots of whatever was built.
        for (LightTreeNode*& leaf : mLeaves) {
            // The light must be reached through its leaf now, as the loop below deletes the nodes.
            // Environment leaves are owned by envNodes and remain valid.
            if (leaf != nullptr && !leaf->hasFlag(LightTreeNode::NODE_ENVIRONMENT)) {
                leaf->light->solverIndex = -1;
                leaf = nullptr;
            }
        }
        for (BuildCluster const& cluster : clusters) {
            // A cluster merged into another one still points at its node. Deleting only nodes
            // without a parent takes each subtree once, from its root.
            if (cluster.node != nullptr && cluster.node->parent == nullptr) {
                delete cluster.node;
            }
        }
        // The width is reset before indexing, and root is still null, so the new table holds
        // environment leaves only.
        width = 0;
        height = 0;
        indexNodes();
        throw;
    }
}

void LightTree::indexNodes() {
    // A binary tree with width leaves, in which each inner node has two children, has 2 * width -
    // 1 nodes. The environment leaves lie beyond that and set the size when there are any.
    std::int64_t size = root != nullptr ? 2 * width - 1 : 0;
    for (int i = 0; i < envNodeCount; ++i) {
        size = std::max(size, envNodes[i]->id + 1);
    }
    mNodesById = Array<LightTreeNode*>(int(size));
    std::fill(mNodesById.begin(), mNodesById.end(), nullptr);
    collectNodes(root, mNodesById);
    for (int i = 0; i < envNodeCount; ++i) {
        mNodesById[int(envNodes[i]->id)] = envNodes[i];
    }
}

BuildCluster LightTree::buildBottomUpWithMetric(Array<BuildCluster>& clusters, Stack<LightGroup> const& groups,
                                                Pos const& sceneMinimum, float const scale,
                                                LightCutSettings const& settings) const {
    // This rewrites the clusters' boxes in place, so it may run only once per build; running it
    // twice would shift and scale them again.
    auto const normaliseAll = [&clusters, &sceneMinimum, scale] {
        for (BuildCluster& cluster : clusters) {
            normalisePositions(cluster.box6, sceneMinimum, scale);
        }
    };
    // The metrics on unscaled positions get the scene's size as a parameter: squared for Walter,
    // as a plain length for Diff.
    float const diagonal = settings.sceneDiagonal;
    switch (settings.clusteringMetric) {
    case HsClusteringMetric::BBox3CenterDist:
        return buildBottomUp<BBox3CenterDistance, false>(clusters, groups, BBox3CenterDistance{}, settings);
    case HsClusteringMetric::BBox6CenterDist:
        normaliseAll();
        return buildBottomUp<BBox6CenterDistance, true>(clusters, groups, BBox6CenterDistance{}, settings);
    case HsClusteringMetric::Walter:
        return buildBottomUp<WalterMetric, false>(clusters, groups, WalterMetric{diagonal * diagonal}, settings);
    case HsClusteringMetric::WalterScaled:
        normaliseAll();
        return buildBottomUp<WalterMetricScaled, true>(clusters, groups, WalterMetricScaled{1.f}, settings);
    case HsClusteringMetric::WalterDiff:
        return buildBottomUp<WalterMetricDiff, true>(clusters, groups, WalterMetricDiff{1.f}, settings);
    case HsClusteringMetric::Diff:
        return buildBottomUp<DiffMetric, false>(clusters, groups, DiffMetric{diagonal}, settings);
    }
    STOP;
}

// On entry nextId is the last id in use. The node for this range takes the next one, then come the
// left subtree and the right one, so n lights use 2n - 1 ids. Three lights split two and one,
// starting from -1, give root 0, inner node 1 with leaves 2 and 3, and leaf 4. The returned
// reference is the leftmost cluster of the range, which now stands for the whole range.
BuildCluster& LightTree::buildTopDown(Array<BuildCluster>& clusters, Array<BuildClusterLite>& lite, long const first,
                                      long const last, BuildCluster::BoundingBox6 const& box,
                                      LightCutSettings const& settings, long& nextId) const {
    long const a = nextId;
    ++nextId;
    if (first == last) {
        BuildCluster& only = clusters[int(lite[int(first)].index)];
        only.node->id = a + 1;
        return only;
    }
    // Two lights need no split, and their three ids are handed out directly in the same
    // depth-first order.
    if (last == first + 1) {
        BuildCluster& left = clusters[int(lite[int(first)].index)];
        BuildCluster const& right = clusters[int(lite[int(last)].index)];
        left.node->id = a + 2;
        right.node->id = a + 3;
        mergeClusters(left, right, false, settings, a + 1);
        nextId = a + 3;
        return left;
    }
    long mid = first;
    divideLights(lite, first, last, box, mid);
    // The boxes are fitted to the lights on each side, so the next split uses their real extent
    // and not half of the parent's box.
    auto const boxOf = [&clusters, &lite](long const from, long const to) {
        BuildCluster::BoundingBox6 result = BuildCluster::BoundingBox6::empty();
        for (long i = from; i <= to; ++i) {
            result.add(clusters[int(lite[int(i)].index)].box6);
        }
        return result;
    };
    BuildCluster::BoundingBox6 const leftBox = boxOf(first, mid);
    BuildCluster::BoundingBox6 const rightBox = boxOf(mid + 1, last);
    // The two sides cover separate ranges of lite, so building the right side leaves the cluster
    // behind left untouched.
    BuildCluster& left = buildTopDown(clusters, lite, first, mid, leftBox, settings, nextId);
    BuildCluster const& right = buildTopDown(clusters, lite, mid + 1, last, rightBox, settings, nextId);
    mergeClusters(left, right, false, settings, a + 1);
    return left;
}

// Reorders the range so that first to mid form one side and mid + 1 to last the other, both with
// at least one light. That guarantee is what ends the recursion in buildTopDown.
void LightTree::divideLights(Array<BuildClusterLite>& lite, long const first, long const last,
                             BuildCluster::BoundingBox6 const& box, long& mid) const {
    float extent[6];
    float center[6];
    for (int axis = 0; axis < 6; ++axis) {
        extent[axis] = box.upper(axis) - box.lower(axis);
        center[axis] = (box.lower(axis) + box.upper(axis)) * 0.5f;
    }
    long const middle = (first + last) / 2;
    for (;;) {
        int axis = 0;
        for (int i = 1; i < 6; ++i) {
            if (extent[i] > extent[axis]) {
                axis = i;
            }
        }
        // The range has no usable width left on any axis, so it is halved by count in its present
        // order. The negated comparison also catches an extent that is not a number.
        if (!(extent[axis] >= 1e-7f)) {
            mid = middle;
            return;
        }
        divideLightsAlongAxis(lite, first, last, axis, center[axis], mid);
        // An axis is tried once, which ends the loop after six attempts at the latest. Ordinary
        // boxes can fail too: lights spanning 0 to 10 and 1 to 3 have centres 5 and 2, neither
        // above the split at 5, so one side stays empty.
        extent[axis] = 0.f;
        // Coordinates that are not numbers can leave a side empty; another axis is tried then.
        if (mid < last && mid >= first) {
            return;
        }
    }
}

// Partitions in place from both ends. Centres 1, 5, 2, 6 with a split at 3 swap the middle two and
// give mid = first + 1. If all centres lie on one side, mid comes out as last or first - 1, which
// the caller checks.
void LightTree::divideLightsAlongAxis(Array<BuildClusterLite>& lite, long const first, long const last,
                                      int const axis, float const split, long& mid) const {
    long i = first;
    long j = last;
    for (;;) {
        while (i <= last && lite[int(i)].center[axis] <= split) {
            ++i;
        }
        while (j >= first && lite[int(j)].center[axis] > split) {
            --j;
        }
        if (i >= j) {
            break;
        }
        std::swap(lite[int(i)], lite[int(j)]);
        ++i;
        --j;
    }
    mid = j;
}

// Numbers a node before its left and then its right subtree, so a subtree occupies consecutive ids
// starting with its root's. This matches the order that buildTopDown produces directly.
void LightTree::assignBetterId(LightTreeNode* const node, long& counter) const {
    node->id = ++counter;
    if (!node->isLeaf()) {
        assignBetterId(node->left, counter);
        assignBetterId(node->right, counter);
    }
}

// Grows a list of nodes that together cover every area light once, up to the requested size. The
// root is listed even when the settings ask for less than one node.
void LightTree::findInitNodes(LightCutSettings const& settings) {
    initNodeCount = 0;
    if (root == nullptr) {
        return;
    }
    initNodes[0] = root;
    initNodeCount = 1;
    std::int64_t const target =
        std::min<std::int64_t>({width, std::int64_t(settings.initCutSize), std::int64_t(MAX_INIT_NODES)});
    while (initNodeCount < target) {
        // Expand the first inner node of the list; leaves stay where they are.
        int expanded = 0;
        while (expanded < initNodeCount && initNodes[expanded]->isLeaf()) {
            ++expanded;
        }
        if (expanded == initNodeCount) {
            return;
        }
        LightTreeNode* const node = initNodes[expanded];
        // The gap is closed and the children go to the end, so nodes are expanded level by level.
        // A root with inner child A and leaf B gives A, B and then B, A1, A2, where A1 and A2 are
        // the children of A.
        std::move(initNodes + expanded + 1, initNodes + initNodeCount, initNodes + expanded);
        initNodes[initNodeCount - 1] = node->left;
        initNodes[initNodeCount] = node->right;
        ++initNodeCount;
    }
}

// Looks for the topmost nodes that have both a material and an instance and gives each such pair a
// hue. Leaves lacking either one get no colour, and nothing is searched below a node that has
// both.
void LightTree::findGroupColors(LightTreeNode const* node, std::unordered_map<std::uint64_t, float>& colors,
                                float const step, float& hue) const {
    while (node != nullptr && (node->material == nullptr || node->instance == nullptr)) {
        if (node->isLeaf()) {
            return;
        }
        findGroupColors(node->left, colors, step, hue);
        node = node->right;
    }
    if (node == nullptr) {
        return;
    }
    std::uint64_t const key = std::uint64_t(reinterpret_cast<std::uintptr_t>(node->material)) +
                              std::uint64_t(reinterpret_cast<std::uintptr_t>(node->instance));
    if (colors.emplace(key, hue).second) {
        // The hue advances only for a new pair, by half the colour circle plus a step, so
        // successive groups contrast. With step 0.1 it runs 0, 0.6, 0.2, 0.8, 0.4.
        hue = hue < 0.5f - step ? hue + step + 0.5f : hue + step - 0.5f;
    }
}

void LightTree::printTree(void const*, float) const noexcept {}

// Returns the index of the cluster that holds the node, or -1. The pointer must refer to a Stack
// of LightCut::CutCluster, as the cast is unchecked, and nodes are matched by id, so both must
// come from the same tree.
int isInCutClusters(void const* const cut, LightTreeNode const* const node) {
    auto const& clusters = *static_cast<Stack<LightCut::CutCluster> const*>(cut);
    for (int i = 0; i < clusters.size(); ++i) {
        if (clusters[i].node->id == node->id) {
            return i;
        }
    }
    return -1;
}

// Expects the same kind of pointer as isInCutClusters and adds up the bounds, not the nodes'
// estimates; an empty stack gives 0.
float getCutClustersEstimatesSum(void const* const cut) {
    auto const& clusters = *static_cast<Stack<LightCut::CutCluster> const*>(cut);
    float sum = 0.f;
    for (LightCut::CutCluster const& cluster : clusters) {
        sum += cluster.bound;
    }
    return sum;
}

} // namespace Tessra
