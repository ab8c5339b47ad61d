#pragma once

#include "base/common/Array.h"
#include "base/common/Object.h"
#include "renderer/directLighting/lightCuts/BuildCluster.h"
#include "renderer/directLighting/lightCuts/LightTreeNode.h"

#include <cstdint>
#include <limits>
#include <utility>

// The structures that find the cheapest pair of clusters while the light tree is built bottom-up.
// A structure serves one range of clusters; after its caller merged the pair that peekBestPair
// returned into the pair's first cluster, updateBestPair drops the second one.
namespace Tessra {

struct BestPair {
    // Indices into the cluster array.
    std::int64_t first;
    std::int64_t second;
    float cost;
};

namespace Abstract {

template <typename Metric>
class ClusteringStructure : public Polymorphic {
public:
    ClusteringStructure(Array<BuildCluster>& clusters, std::int64_t const begin, std::int64_t const end,
                        Metric const& metric)
        : clusters(clusters), begin(begin), end(end), metric(metric), active(end - begin), activeCount(end - begin) {
        for (std::int64_t i = 0; i < activeCount; ++i) {
            active[i] = begin + i;
        }
    }

    virtual BestPair peekBestPair() = 0;
    virtual void updateBestPair() = 0;

    // The cluster at a position of `active`; positions past activeCount stay readable.
    BuildCluster const& at(std::int64_t const position) const noexcept { return clusters[active[position]]; }

    Array<BuildCluster>& clusters;
    std::int64_t begin;
    std::int64_t end;
    Metric const& metric;
    // The indices of the clusters not yet merged away, in their first activeCount entries.
    Array<std::int64_t, HeapAllocator, std::int64_t> active;
    std::int64_t activeCount;
};

} // namespace Abstract

// Scans every pair again after each merge.
template <typename Metric>
class BruteforceStructure : public Abstract::ClusteringStructure<Metric> {
    using Base = Abstract::ClusteringStructure<Metric>;

public:
    using Base::Base;

    BestPair peekBestPair() override {
        if (bestFirst < 0) {
            // A range whose costs are all infinite or undefined merges its first two clusters.
            bestFirst = 0;
            bestSecond = 1;
            bestCost = std::numeric_limits<float>::infinity();
            for (std::int64_t i = 0; i + 1 < this->activeCount; ++i) {
                for (std::int64_t j = i + 1; j < this->activeCount; ++j) {
                    float const cost = this->metric(this->at(i), this->at(j));
                    if (cost < bestCost) {
                        bestFirst = i;
                        bestSecond = j;
                        bestCost = cost;
                    }
                }
            }
        }
        return {this->active[bestFirst], this->active[bestSecond], bestCost};
    }

    void updateBestPair() override {
        --this->activeCount;
        this->active[bestSecond] = this->active[this->activeCount];
        bestFirst = -1;
        bestSecond = -1;
        bestCost = std::numeric_limits<float>::infinity();
    }

    std::int64_t bestFirst = -1;
    std::int64_t bestSecond = -1;
    float bestCost = std::numeric_limits<float>::infinity();
};

// Keeps every cluster's cheapest partner in a min-heap on the cost; entries whose clusters changed
// are recognised by node numbers and renewed or dropped when they reach the top.
template <typename Metric>
class HeapStructure : public Abstract::ClusteringStructure<Metric> {
    using Base = Abstract::ClusteringStructure<Metric>;

public:
    struct NeighbourEntry {
        // Positions in `active`.
        std::int64_t position;
        std::int64_t neighbour;
        float cost;
        // The ids of the two clusters' nodes when the entry was made.
        std::int64_t nodeId;
        std::int64_t neighbourNodeId;
    };

    HeapStructure(Array<BuildCluster>& clusters, std::int64_t const begin, std::int64_t const end,
                  Metric const& metric)
        : Base(clusters, begin, end, metric), heap(end - begin) {
        for (std::int64_t p = 0; p < this->activeCount; ++p) {
            heap[heapCount] = entryFor(p);
            siftUp(heapCount);
            ++heapCount;
        }
    }

    BestPair peekBestPair() override {
        for (;;) {
            NeighbourEntry& top = heap[0];
            LightTreeNode const* const a = this->at(top.position).node;
            if (a->parent != nullptr || a->id != top.nodeId) {
                heap[0] = heap[--heapCount];
                siftDown(0);
                continue;
            }
            LightTreeNode const* const b = this->at(top.neighbour).node;
            if (b->parent == nullptr && b->id == top.neighbourNodeId) {
                return {this->active[top.position], this->active[top.neighbour], top.cost};
            }
            top = entryFor(top.position);
            siftDown(0);
        }
    }

    void updateBestPair() override {
        NeighbourEntry const top = heap[0];
        std::int64_t& count = this->activeCount;
        --count;
        if (count == 1) {
            this->active[0] = this->active[top.position];
            return;
        }
        if (top.neighbour <= count) {
            this->active[top.neighbour] = this->active[count];
        } else {
            std::int64_t const removed = this->active[top.neighbour];
            for (std::int64_t p = 0; p <= count; ++p) {
                if (this->active[p] == removed) {
                    this->active[p] = this->active[count];
                    break;
                }
            }
        }
        if (count == 2) {
            heap[0] = {0, 1, 0.f, this->at(0).node->id, this->at(1).node->id};
            return;
        }
        heap[0] = entryFor(top.position);
        siftDown(0);
    }

protected:
    // The entry of the cluster at `position` with its cheapest partner among the active clusters;
    // the lowest position wins ties.
    NeighbourEntry entryFor(std::int64_t const position) const {
        BuildCluster const& cluster = this->at(position);
        std::int64_t const id = cluster.node->id;
        // A cluster whose costs are all infinite or undefined pairs with its first partner.
        std::int64_t best = -1;
        float bestCost = std::numeric_limits<float>::infinity();
        for (std::int64_t q = 0; q < this->activeCount; ++q) {
            if (this->at(q).node->id == id) {
                continue;
            }
            if (best < 0) {
                best = q;
            }
            float const cost = this->metric(cluster, this->at(q));
            if (cost < bestCost) {
                best = q;
                bestCost = cost;
            }
        }
        return {position, best, bestCost, id, this->at(best).node->id};
    }

    void siftUp(std::int64_t s) noexcept {
        while (s > 0) {
            std::int64_t const parent = (s - 1) / 2;
            if (!(heap[parent].cost > heap[s].cost)) {
                break;
            }
            std::swap(heap[parent], heap[s]);
            s = parent;
        }
    }

    void siftDown(std::int64_t s) noexcept {
        for (;;) {
            std::int64_t const l = 2 * s + 1;
            std::int64_t const r = 2 * s + 2;
            std::int64_t taken = s;
            if (r < heapCount && heap[taken].cost > heap[r].cost) {
                taken = r;
            }
            if (l < heapCount && heap[taken].cost > heap[l].cost) {
                taken = l;
            }
            if (taken == s) {
                return;
            }
            std::swap(heap[s], heap[taken]);
            s = taken;
        }
    }

    Array<NeighbourEntry, HeapAllocator, std::int64_t> heap;
    std::int32_t heapCount = 0;
};

// The heap structure that, after every merge, also points other clusters at the merged one when
// it became their cheaper partner.
template <typename Metric>
class HeapDiffStructure : public HeapStructure<Metric> {
    using Base = HeapStructure<Metric>;

public:
    using Base::Base;

    void updateBestPair() override {
        std::int64_t const merged = this->active[this->heap[0].position];
        Base::updateBestPair();
        updateTowards(merged);
    }

private:
    void updateTowards(std::int64_t const mergedCluster) {
        if (this->activeCount < 2) {
            return;
        }
        std::int64_t mergedPosition = -1;
        for (std::int64_t p = 0; p < this->activeCount; ++p) {
            if (this->active[p] == mergedCluster) {
                mergedPosition = p;
                break;
            }
        }
        BuildCluster const& target = this->clusters[mergedCluster];
        bool changed = false;
        for (std::int32_t i = 0; i < this->heapCount; ++i) {
            auto& entry = this->heap[i];
            LightTreeNode const* const node = this->at(entry.position).node;
            if (node->parent != nullptr || node->id != entry.nodeId || node->id == target.node->id) {
                continue;
            }
            float const cost = this->metric(this->at(entry.position), target);
            if (cost < entry.cost) {
                entry.neighbour = mergedPosition;
                entry.cost = cost;
                entry.neighbourNodeId = target.node->id;
                changed = true;
            }
        }
        if (changed) {
            for (std::int64_t s = this->heapCount / 2 - 1; s >= 0; --s) {
                this->siftDown(s);
            }
        }
    }
};

} // namespace Tessra
