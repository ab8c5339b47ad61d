#pragma once

#include "base/common/Object.h"

namespace Tessra {

// A material as a host holds it: made from material data and handed to material sets and to the
// scene's global medium, which keep it only when it is one of the core's own materials.
class IMaterial : public Polymorphic {};

} // namespace Tessra
