#pragma once

#include "base/math/Float4.h"

namespace Tessra {

// Four points in structure-of-arrays form: lane i of x, y and z is point i.
template <typename T>
struct MultiPos {
    T x;
    T y;
    T z;
};

} // namespace Tessra
