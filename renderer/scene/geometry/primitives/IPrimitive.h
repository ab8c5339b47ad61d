#pragma once

#include "base/common/Object.h"

namespace Tessra {

// The handle under which shading code sees a primitive.
class IPrimitive : public Polymorphic {};

} // namespace Tessra
