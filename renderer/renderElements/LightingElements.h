#pragma once

#include "renderer/renderElements/RenderElement.h"
#include "renderer/renderElements/RenderElementData.h"

#include <cstdint>

// The render elements that show the light of a sample or the colours of the surface it hit.
namespace Tessra {

// The sum of the selected light components.
class ComponentsElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "Components";

    ComponentsElement(String const& name, RenderElementData::Components const& components);

    bool saveScnAdditional(IResourceManager& manager, XmlWriterNode& node) const override;
    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;

private:
    // By shading component; all lanes 1 when selected, 0 otherwise.
    Float4 directMasks[4];
    Float4 indirectMasks[4];
    Float4 volumetricDirectMask;
    Float4 volumetricIndirectMask;
    bool emission;
};

// The light that light samples found blocked.
class ShadowsElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "Shadows";

    explicit ShadowsElement(String const& name);

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;
};

// One minus the share of the camera path that passed through every surface.
class AlphaElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "Alpha";

    explicit AlphaElement(String const& name);

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;
};

// The colour of one component of the hit surface: a lobe colour, or the opacity. The volumetric
// component has no surface colour and shows black.
class SourceColorElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "SourceColor";

    SourceColorElement(String const& name, std::uint8_t component);

    bool saveScnAdditional(IResourceManager& manager, XmlWriterNode& node) const override;
    // The name, "." and the component's word.
    String getIdentifier() const override;
    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;

private:
    std::uint8_t component;
};

// The mean albedo of the hit, shown red where the diffuse albedo exceeds 0.85.
class AlbedoElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "Albedo";

    explicit AlbedoElement(String const& name);

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;
};

// The light of one shading component divided by its lobe colour: the lighting without the surface
// colour. Opacity and volumetric have no such pair and show black.
class RawComponentElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "RawComponent";

    RawComponentElement(String const& name, std::uint8_t component);

    bool saveScnAdditional(IResourceManager& manager, XmlWriterNode& node) const override;
    // The name, "." and the component's word.
    String getIdentifier() const override;
    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;

private:
    std::uint8_t component;
};

} // namespace Tessra
