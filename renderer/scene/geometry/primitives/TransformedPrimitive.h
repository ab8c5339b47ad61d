#pragma once

#include "base/common/Object.h"

namespace Tessra::Abstract {

// A world-space copy of one primitive for one instance, made for the light factory. Users find the
// concrete type by a dynamic cast; the owner deletes it through this base.
class TransformedPrimitive : public Polymorphic {};

} // namespace Tessra::Abstract
