#pragma once

#include "base/common/Flags.h"
#include "renderer/shadingContext/BsdfContext.h"
#include "renderer/scene/materialModel/BsdfFlags.h"

namespace Tessra::LobeSetup {

// Appends the reflection lobe of a lobe type (0 Phong, 1 Ward, 2 Ashikhmin, 3 GGX) with its
// parameters for the roughness and the anisotropy (0.5 is isotropic). `weight` is the colour;
// its fourth lane becomes the roughness. `frame` holds tangent, bitangent and normal as columns;
// its row 2 gets the option bits, row 0 the Fresnel ratio for GGX. With EnergyCompensation the
// Ashikhmin (roughness >= 0.5) and GGX weights are scaled by their fitted factors. A lobe type
// outside 0 to 3 raises STOP. The context must have room.
BsdfLobeBase& addReflectionLobe(BsdfContext& ctx, int lobeType, float roughness, float anisotropy,
                                WideRGB const& weight, Matrix33 const& frame, Flags<BsdfFlags> flags,
                                float fresnelRatio);

// Appends a Phong refraction lobe around the refracted direction for the relative index eta,
// scaling radiance by 1/eta^2 when scaleRadiance is set. The context must have room.
BsdfLobeBase& addRefractionLobe(BsdfContext& ctx, bool scaleRadiance, float roughness, float eta,
                                WideRGB const& weight, Matrix33 const& frame, Flags<BsdfFlags> flags);

// The fitted energy-compensation factors of the Ashikhmin lobe (used for roughness >= 0.5) and of
// the GGX lobe.
float ashikhminCompensation(float roughness, float anisotropy) noexcept;
float ggxCompensation(float roughnessU, float roughnessV) noexcept;

// The GGX alpha of a directional roughness.
float ggxAlpha(float roughness) noexcept;

} // namespace Tessra::LobeSetup
