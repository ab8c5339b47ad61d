#pragma once

#include "base/common/Object.h"

namespace Tessra::Abstract {

// A light shader that a host implements; the scene owns the ones handed to it.
class LightShader : public Polymorphic {};

} // namespace Tessra::Abstract
