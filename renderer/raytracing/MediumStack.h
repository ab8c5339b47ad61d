#pragma once

#include "base/common/StaticArray.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>

namespace Tessra {

class SceneInstance;
class ShadeContext;
class TextureCache;

namespace Abstract {
class Material;
}

// The coefficients of one medium, evaluated once per path vertex from the medium's material.
struct CachedMedium {
    // Null for vacuum.
    Abstract::Material* material = nullptr;
    // The instance hit when the medium was entered; null for the global medium and vacuum.
    SceneInstance const* instance = nullptr;
    // Attenuation per unit length, per channel, at least 0.
    WideRGB extinction;
    // Volume emission per unit length.
    WideRGB emission;
    // Zero in every channel whose extinction is not above 0.
    WideRGB albedo;
    // The Henyey-Greenstein mean cosine.
    float meanCosine = 0.f;
    // Normalised indices, at least 1.
    float refractIor = 1.f;
    float reflectIor = 1.f;
    // Bit 0 subsurface mode, bit 1 single scattering only.
    std::uint32_t flags = 0;
};

// Vacuum: no extinction, no emission, indices 1.
extern CachedMedium const NULL_MEDIUM;

// A refractive index in the form the media use: at least 1 unchanged, below 0.001 the largest
// index, otherwise its reciprocal.
float normalizeIor(float ior);

// The media of one path vertex: the media entered and not yet left (up to two, oldest first), the
// medium the ray to this hit travelled in, and the medium behind the hit surface.
class MediumStack {
public:
    MediumStack() = default;
    // Copies only the entries in use.
    MediumStack(MediumStack const& other);
    MediumStack& operator=(MediumStack const& other);

    // Builds this stack for the new vertex from the previous vertex's stack. `crossed` tells that
    // the new ray went through the surface (of crossedMaterial) at the previous vertex; rays that
    // start a path pass null, null and false.
    void resolveMedia(ShadeContext const& context, TextureCache* cache, MediumStack const* previous,
                      Abstract::Material* crossedMaterial, bool crossed);

    static constexpr int CAPACITY = 2;

    StaticArray<CachedMedium, CAPACITY> entries;
    std::int32_t count = 0;
    CachedMedium behind;
    CachedMedium current;
};

} // namespace Tessra
