#pragma once

#include "base/common/Object.h"

namespace Tessra {

// The sun of a scene, edited in place by the host.
class Sun : public Object {};

} // namespace Tessra
