#pragma once

#include "renderer/api/ExcludedNodes.h"
#include "renderer/scene/AddressSet.h"

namespace Tessra {

// The query form of a host's ExcludedNodes: a node passes when its membership in the set equals
// include. With include false and no nodes every node passes.
class ExcludedList {
public:
    explicit ExcludedList(ExcludedNodes const& source);

    bool passes(void const* node) const { return (nodes.count(node) != 0) == include; }

    // Whether the list can reject anything, which is when a render mask is in force.
    bool isInForce() const { return include || !nodes.empty(); }

    AddressSet<void const> nodes;
    bool include = false;
};

} // namespace Tessra
