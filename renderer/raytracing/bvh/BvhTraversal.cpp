/*
 * Finds a tree's depth in one forward pass, without recursion, by handing each inner node's depth
 * plus one to its children.
 */
#include "renderer/raytracing/bvh/BvhTraversal.h"

#include <algorithm>

namespace Tessra::Detail {

int treeDepth(BvhNode const* const nodes, int const nodeCount) {
    if (nodeCount == 0) {
        return 0;
    }
    Array<std::int32_t> depths(nodeCount);
    depths[0] = 0;
    int deepest = 0;
    for (int i = 0; i < nodeCount; ++i) {
        if (nodes[i].isLeaf()) {
            // A lone leaf gives 0, a root with two leaves gives 1.
            deepest = std::max(deepest, int(depths[i]));
            continue;
        }
        // Children always lie behind their parent.
        depths[nodes[i].leftChild()] = depths[i] + 1;
        depths[nodes[i].rightChild()] = depths[i] + 1;
    }
    return deepest;
}

} // namespace Tessra::Detail
