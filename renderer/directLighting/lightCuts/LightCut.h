#pragma once

#include "renderer/lights/ShadingPtType.h"
#include "renderer/structs/Pos.h"

#include <bitset>
#include <cstdint>
#include <utility>

namespace Tessra {

class LightTreeNode;
struct LightCutSettings;

namespace Abstract {
class Light;
} // namespace Abstract

// The clusters of the light tree through which the hierarchical solver picks lights at one
// shading point: tree nodes that cover every light of the tree exactly once, plus the environment
// leaves. It lives in the point's CachedLights, has fixed storage and never allocates.
class LightCut {
public:
    // Refined clusters plus the environment leaves.
    static constexpr int CAPACITY = 112;
    // The clusters that refinement may make; the rest of the capacity is for environment leaves.
    static constexpr int MAX_REFINED = 104;
    static constexpr int TABLE_SIZE = 223;

    struct HeapEntry {
        // The cluster's bound for an inner node, 0 for a leaf with a positive bound, -1 for a node
        // that cannot light the point.
        float error;
        int cluster;
    };

    struct CutCluster {
        LightTreeNode const* node;
        // The node's bound at the point, at least 0.
        float bound;
        // The index of the cluster's entry in the heap and the sampling table.
        int position;

        // Descends from the cluster to one light by the mix of global weight and flux share that
        // the local fraction gives; returns the light and its probability within the cluster and
        // rescales u for the light's own use.
        std::pair<Abstract::Light const*, float> sample(float fracLocal, float& u) const noexcept;

        // The same descent, giving the chosen leaf.
        std::pair<LightTreeNode const*, float> sampleLeaf(float fracLocal, float& u) const noexcept;
    };

    struct TableSlot {
        LightTreeNode const* node;
        CutCluster const* cluster;
    };

    // Empties the cut for a new shading point.
    void clear() noexcept;

    // Starts the cut at `root` (may be null) for the point, with the environment leaves to be added
    // by prepareToSample.
    void start(LightTreeNode const* root, float time, Pos const& position, Dir const& normal, ShadingPtType type,
               LightCutSettings const* settings, LightTreeNode* const* envNodes, int envNodeCount) noexcept;

    // Replaces the cluster with the largest error by its two children.
    void refine() noexcept;

    // Refines while the largest error exceeds cutError times the total and the cut is below its size.
    void refineToSettings() noexcept;

    // Adds the environment leaves and builds the sampling table and the node table.
    void prepareToSample() noexcept;

    // The bound of a node's light at the cut's point: non-negative, or -1 when it cannot light it.
    float clusterBound(LightTreeNode const& node) const noexcept;

    // The cluster of the cut that holds the leaf: the leaf's nearest ancestor (or itself) in the
    // node table; null when none is in the cut.
    CutCluster const* findCluster(LightTreeNode const* leaf) const noexcept;

    // The probability of picking the cluster at a heap position from the sampling table.
    float clusterProbability(int position) const noexcept;

    // The heap position whose sampling interval holds x in [0, last cdf entry); x at the total
    // gives the last interval with a width.
    int positionOf(float x) const noexcept;

    bool isPrepared() const noexcept { return invTotal > 0.f; }
    float lastCdf() const noexcept { return heapCount > 0 ? cdf[heapCount - 1] : 0.f; }

    void printCut() const noexcept {}

    HeapEntry heap[CAPACITY];
    int heapCount = 0;
    float cdf[CAPACITY];
    CutCluster clusters[CAPACITY];
    TableSlot nodeTable[TABLE_SIZE];
    std::bitset<256> occupied;
    Pos pos;
    Dir normal;
    ShadingPtType type = AllDirections;
    float time = 0.f;
    double total = 0.;
    float invTotal = -1.f;
    LightTreeNode* const* envNodes = nullptr;
    int envNodeCount = 0;
    LightCutSettings const* settings = nullptr;

private:
    // Places the node in cluster k and returns its heap entry.
    HeapEntry enter(int k, LightTreeNode const* node) noexcept;
    void siftDown(int position) noexcept;
    void siftUp(int position) noexcept;
    void insertIntoTable(CutCluster const& cluster) noexcept;
};

} // namespace Tessra
