#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/SharedPtr.h"
#include "base/string/String.h"
#include "renderer/api/IMaterial.h"
#include "renderer/scene/materialModel/Bsdf.h"
#include "renderer/scene/materialModel/ColorOrMap.h"
#include "renderer/scene/materialModel/MaterialEnums.h"
#include "renderer/scene/materialModel/NativeMtlData.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>

namespace Tessra {

class IResourceManager;
class ShadeContext;
class XmlWriterNode;

namespace Abstract {

class Settings;

// The core's material: the shading properties that ray queries, shading, lighting and GI read at
// every hit, and the owned BSDF. Concrete materials fill every property in their constructor;
// between frames a material is read-only.
class Material : public IMaterial {
public:
    // The participating medium of the material's interior.
    struct Medium {
        // Bits of flags.
        static constexpr std::uint32_t SUBSURFACE_SCATTERING = 1;
        static constexpr std::uint32_t SINGLE_SCATTERING_ONLY = 2;

        // Fills the attenuation and albedo fields from the constants of the inputs and keeps
        // copies of the inputs; the maps are shared, not evaluated. `attenuationDistance` > 0.
        void setAttenCoefAndAlbedo(ColorOrMap const& attenuation, float attenuationDistance,
                                   ColorOrMap const& scattering);

        // The colour that light keeps after travelling attenuationDist.
        ColorOrMap attenuationColor;
        float attenuationDist = 0.f;
        // Extinction per unit length, per channel.
        WideRGB attenuationCoef;
        ColorOrMap scatteringAlbedo;
        // The scattering albedo's constant in the working gamut as a reflectance, not clamped.
        WideRGB albedo;
        // Volume emission per unit length.
        WideRGB emission;
        // The Henyey-Greenstein anisotropy of the phase function.
        float meanCosine = 0.f;
        // The index of refraction at this boundary (mono).
        ColorOrMap refractIor;
        // The index of the reflection Fresnel term (mono).
        ColorOrMap fresnelIor;
        std::uint32_t flags = 0;
    };

    Material() = default;
    // Deletes the BSDF first, then releases the properties.
    ~Material() override;

    virtual int getGBufferId() const { return gBufferId; }
    virtual String name() const = 0;
    // Shading the material adds at a hit; black by default.
    virtual WideRGB customShade(ShadeContext const& context);
    // Perturbs the context's shading normal; nothing by default.
    virtual void perturbNormal(ShadeContext& context);
    // The index of refraction that the maps read at the context's hit (at least 1); 1 by default.
    virtual float refractionIor(ShadeContext const& context) const;
    // Refreshes per-frame values before the frame's tasks start.
    virtual void onFrame(Settings* settings) = 0;
    // Writes the material into the element the exporter made for it; false without an XML form.
    virtual bool exportMtl(IResourceManager& manager, XmlWriterNode& node) const = 0;

    AlphaInteraction alphaMode = AlphaInteraction::Default;
    // 1 is opaque.
    ColorOrMap opacity;
    int gBufferId = 0;
    ShadowCatcherMode shadowCatcherMode = ShadowCatcherMode::Ordinary;
    bool portal = false;
    // No opacity evaluation is needed at a hit.
    bool opaque = true;
    // A fully transparent hit must still be kept: the material refracts, bounds a medium, emits or
    // is a portal.
    bool keepTransparentHit = false;
    // The surface bounds an interior: it refracts or carries a participating medium.
    bool enclosesMedium = false;
    // The hit counts as a visible surface for the render mask and the render elements.
    bool countsAsSurface = true;
    // Environment override for rays that leave this material.
    SharedPtr<Map> bgOverride;
    Medium medium;
    NativeMtlData::Emission emission;
    AutoPtr<Bsdf> bsdf;
};

} // namespace Abstract
} // namespace Tessra
