#pragma once

#include "base/common/Stack.h"

namespace Tessra {

namespace Abstract {
class Light;
} // namespace Abstract

// One entry of a list of objects weighed by their share of a total.
template <typename T>
struct ObjEntry {
    // Not owned by the list.
    T* obj = nullptr;
    // The object's share of the total, in [0, 1].
    float weight = 0.f;
    // The running sum of `weight` up to and including this entry.
    float cdf = 0.f;
};

// The frame's lights in the order of their `lightIndex`, each weighed by its scene flux; rebuilt by
// the direct-lighting core every frame and handed to the direct solver.
using LightList = Stack<ObjEntry<Abstract::Light>>;

} // namespace Tessra
