#pragma once

#include "renderer/scene/materialModel/Material.h"
#include "renderer/scene/materialModel/NativeMtlData.h"
#include "renderer/structs/Matrix33.h"

namespace Tessra {

// The general-purpose material of the core, built from a native material description. It decides
// its BSDF (Lambert when only diffuse reflection is present, modular otherwise), its interior and
// transparency flags and its medium from the description, wraps the opacity of thin glass in a
// ThinGlassMap, adds unsampled emission as custom shading and applies its bump map with a limit
// on how far the normal may turn. Its refraction index is its medium's refractIor input.
class NativeMtl : public Abstract::Material {
public:
    // The complete material from a copy of `description`.
    NativeMtl(NativeMtlData const& description, ShadowCatcherMode mode);

    String name() const override;
    // The emission in the working gamut when it is not sampled as a light; black otherwise.
    WideRGB customShade(ShadeContext const& context) override;
    // Adds the bump map's offset to the context's shading normal, turning it at most by the
    // ray-tracing core's maximum normal deviation; a bump that flips the normal is ignored.
    void perturbNormal(ShadeContext& context) override;
    // The medium's index of refraction at the hit, normalised to at least 1.
    float refractionIor(ShadeContext const& context) const override;
    // Refreshes depthLimit from the maximum ray depth.
    void onFrame(Abstract::Settings* settings) override;
    bool exportMtl(IResourceManager& manager, XmlWriterNode& node) const override;

    // Presence of an input: it has a map or its mono value is not below 1e-6 (NaN counts).
    static bool isPresent(ColorOrMap const& input) noexcept;

    // The path depth from which the modular BSDF stops refracting and reflecting by Fresnel.
    static int depthLimitFor(int maxRayDepth) noexcept;

    // The material's own copy of its description; the BSDFs read their inputs from it.
    NativeMtlData data;
    // Reflection is present and the anisotropy input is not isotropic.
    bool anisotropic = false;
    int depthLimit = depthLimitFor(DEFAULT_MAX_RAY_DEPTH);
    // Rotation of the anisotropy frame about the local z axis by the anisotropy rotation.
    Matrix33 anisotropyRotation = Matrix33::IDENTITY;

private:
    // The maximum ray depth a render uses unless its settings say otherwise.
    static constexpr int DEFAULT_MAX_RAY_DEPTH = 25;
};

} // namespace Tessra
