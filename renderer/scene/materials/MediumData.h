#pragma once

#include "base/common/SharedPtr.h"
#include "renderer/scene/materials/maps/ColorOrMap.h"
#include "renderer/scene/materials/maps/Map.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>

namespace Tessra {

// The participating medium of a material: what the medium stack caches per path vertex.
struct MediumData {
    bool hasMedium = false;
    ColorOrMap attenuationColor;
    float attenuationDistance = 1.f;
    // Extinction per unit length from the constant attenuation colour and distance.
    WideRGB extinction;
    ColorOrMap scatterAlbedo;
    // The constant scattering albedo in the working space.
    WideRGB albedo;
    // Volume emission per unit length.
    WideRGB emission;
    // The Henyey-Greenstein mean cosine of the phase function.
    float meanCosine = 0.f;
    float refractIor = 1.f;
    SharedPtr<Abstract::Map> refractIorMap;
    float reflectIor = 1.f;
    SharedPtr<Abstract::Map> reflectIorMap;
    // Bit 0 subsurface mode, bit 1 single scattering only.
    std::uint32_t flags = 0;
};

} // namespace Tessra
