#pragma once

#include "renderer/scene/materials/Material.h"

namespace Tessra {

// The native material; its refraction index is that of its medium data (constant and optional
// mono map).
class NativeMtl : public Abstract::Material {};

} // namespace Tessra
