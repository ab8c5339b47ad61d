#pragma once

#include "renderer/api/IMaterial.h"
#include "renderer/scene/materials/MediumData.h"

namespace Tessra::Abstract {

class Bsdf;

// The core's material: the BSDF that scatters at its surfaces and the medium that fills its
// volume.
class Material : public IMaterial {
public:
    Bsdf* bsdf = nullptr;
    MediumData medium;
};

} // namespace Tessra::Abstract
