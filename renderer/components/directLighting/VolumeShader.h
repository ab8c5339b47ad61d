#pragma once

#include "base/common/Object.h"

namespace Tessra::Abstract {

// A volume shader that a host implements; the scene owns the ones handed to it.
class VolumeShader : public Polymorphic {};

} // namespace Tessra::Abstract
