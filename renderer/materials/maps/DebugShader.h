#pragma once

#include "renderer/structs/Rgb.h"

#include <cstdint>

namespace Tessra {

class IShadeContext;

// Colours a hit by what was hit, for looking into a scene. The host sets the mode; the evaluation
// only reads it.
class DebugShader {
public:
    enum Mode : std::int32_t {
        // Triangle green, animated triangle blue, any other primitive red.
        PRIMITIVE_TYPE = 0,
        // Native material green, layered material blue, any other red.
        MATERIAL_TYPE = 1,
        // Lambert BSDF green, no BSDF blue, any other red.
        BSDF_TYPE = 2,
        // A colour made from the material's name.
        MATERIAL_NAME = 3,
        // A colour made from the primitive object's address.
        PRIMITIVE_IDENTITY = 4,
        // A colour made from the instance's id.
        INSTANCE = 5,
    };

    // Black outside the per-hit shading context, without a primitive, and for the modes that need
    // a material, its BSDF or an instance when the hit lacks it. A mode out of range raises STOP.
    Rgb eval(IShadeContext const& context) const;

    std::int32_t mode = PRIMITIVE_TYPE;
};

} // namespace Tessra
