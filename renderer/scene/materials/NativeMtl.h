#pragma once

#include "renderer/scene/materials/Material.h"

namespace Tessra {

// The native material; its refraction index is its medium's refractIor input.
class NativeMtl : public Abstract::Material {};

} // namespace Tessra
