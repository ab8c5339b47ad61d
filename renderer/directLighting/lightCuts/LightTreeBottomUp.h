/*
 * Merges clusters pairwise until a single one stands for the whole range. The build runs over all
 * leaves at once, or first within each light group and then over the group roots, as
 * settings.clusteringStart says. One id counter is passed by reference through every range, so
 * inner nodes are numbered in merge order, after the leaves. A clustering structure proposes the
 * pairs, while the merges change the cluster array in place.
 */
#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Exception.h"
#include "renderer/directLighting/lightCuts/ClusteringStructures.h"
#include "renderer/directLighting/lightCuts/LightCutSettings.h"
#include "renderer/directLighting/lightCuts/LightTree.h"

// The agglomerative build of the light tree: within each range the cheapest pair of clusters is
// merged until one cluster is left.
namespace Tessra {

namespace Detail {

// Ranges up to this size are always searched by brute force.
inline constexpr std::int64_t BRUTE_FORCE_RANGE = 9;

template <typename Metric>
AutoPtr<Abstract::ClusteringStructure<Metric>> makeClusteringStructure(Array<BuildCluster>& clusters,
                                                                       std::int64_t const begin,
                                                                       std::int64_t const end, Metric const& metric,
                                                                       LightCutSettings const& settings) {
    if (end - begin <= BRUTE_FORCE_RANGE) {
        return AutoPtr<Abstract::ClusteringStructure<Metric>>(
            new BruteforceStructure<Metric>(clusters, begin, end, metric));
    }
    // Only ranges of ten or more clusters get here, so the configured structure has no effect on
    // smaller groups.
    switch (settings.clusteringStructure) {
    case HsClusteringStructure::Bruteforce:
        return AutoPtr<Abstract::ClusteringStructure<Metric>>(
            new BruteforceStructure<Metric>(clusters, begin, end, metric));
    case HsClusteringStructure::Heap:
        return AutoPtr<Abstract::ClusteringStructure<Metric>>(new HeapStructure<Metric>(clusters, begin, end, metric));
    case HsClusteringStructure::HeapDiff:
        return AutoPtr<Abstract::ClusteringStructure<Metric>>(
            new HeapDiffStructure<Metric>(clusters, begin, end, metric));
    }
    STOP;
}

} // namespace Detail

// The result refers to the slot of the array that absorbed the others, so it lives only as long as
// the array. The range must hold at least one cluster; n clusters take n - 1 merges and as many
// new ids.
template <typename Metric, bool KEEP_BOX6>
BuildCluster& LightTree::buildPartBottomUp(Array<BuildCluster>& clusters, std::int64_t const begin,
                                           std::int64_t const end, Metric const& metric,
                                           LightCutSettings const& settings, std::int64_t& nextId) {
    std::int64_t const n = end - begin;
    if (n == 1) {
        return clusters[begin];
    }
    // Two clusters form only one pair, so no metric or search is needed.
    if (n == 2) {
        mergeClusters(clusters[begin], clusters[end - 1], KEEP_BOX6, settings, ++nextId);
        return clusters[begin];
    }
    AutoPtr<Abstract::ClusteringStructure<Metric>> const structure =
        Detail::makeClusteringStructure(clusters, begin, end, metric, settings);
    // The order matters: the pair is peeked, its union overwrites the first cluster, and only then
    // may the structure update itself, because it has to see the merged bounds.
    while (structure->activeCount > 1) {
        BestPair const pair = structure->peekBestPair();
        mergeClusters(clusters[pair.first], clusters[pair.second], KEEP_BOX6, settings, ++nextId);
        structure->updateBestPair();
    }
    return clusters[structure->active[0]];
}

template <typename Metric, bool KEEP_BOX6>
BuildCluster LightTree::buildBottomUp(Array<BuildCluster>& clusters, Stack<LightGroup> const& groups,
                                      Metric const& metric, LightCutSettings const& settings) {
    std::int64_t const count = clusters.size();
    // With 5 leaves the counter starts at 4 and the first inner node gets id 5. Groups of 3 and 2
    // lights then use 5, 6 and 7, and joining their roots uses 8, which is 2 * count - 2.
    std::int64_t nextId = count - 1;
    if (settings.clusteringStart == HsClusteringStart::AtLeaves) {
        return buildPartBottomUp<Metric, KEEP_BOX6>(clusters, 0, count, metric, settings, nextId);
    }
    // The surviving clusters lie scattered over the array, but a build needs a contiguous range,
    // so the roots are copied together.
    Array<BuildCluster> groupRoots(groups.size());
    for (int g = 0; g < groups.size(); ++g) {
        LightGroup const& group = groups[g];
        groupRoots[g] = buildPartBottomUp<Metric, KEEP_BOX6>(clusters, group.first, group.first + group.count, metric,
                                                             settings, nextId);
    }
    return buildPartBottomUp<Metric, KEEP_BOX6>(groupRoots, 0, groups.size(), metric, settings, nextId);
}

} // namespace Tessra
