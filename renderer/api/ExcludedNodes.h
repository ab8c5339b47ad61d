#pragma once

#include "base/common/Stack.h"

namespace Tessra {

// A host's list of scene-node handles that either names the nodes to include (include true) or
// the nodes to exclude (include false).
struct ExcludedNodes {
    Stack<void*> nodes;
    bool include = false;
};

} // namespace Tessra
