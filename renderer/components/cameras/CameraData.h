#pragma once

#include "base/common/Object.h"

namespace Tessra {

// The camera description of a scene, edited in place by the host.
class CameraData : public Object {};

} // namespace Tessra
