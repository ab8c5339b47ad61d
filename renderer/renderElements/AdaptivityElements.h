#pragma once

#include "renderer/renderElements/RenderElement.h"

// The render elements that the frame buffer adds for adaptive sampling and denoising: the second
// moment of the beauty, and the denoiser's guide images with their second moments. A "Sqr" element
// shows its twin's value squared and is written to a scene file under its twin's class name.
namespace Tessra {

// The clamped beauty squared.
class SqrBeautyElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "SqrBeauty";

    SqrBeautyElement(String const& name, float clamp);

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;

private:
    // Samples whose mean exceeds it are scaled down to it.
    float clamp;
};

// The diffuse colour seen directly or through specular bounces.
class VisibleDiffuseElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "VisibleDiffuse";

    explicit VisibleDiffuseElement(String const& name);

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;
};

class SqrVisibleDiffuseElement : public VisibleDiffuseElement {
public:
    static constexpr char const* NAME = "SqrVisibleDiffuse";

    using VisibleDiffuseElement::VisibleDiffuseElement;

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;
};

// The shading normal of the hit.
class VisibleNormalsElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "VisibleNormals";

    explicit VisibleNormalsElement(String const& name);

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;
};

class SqrVisibleNormalsElement : public VisibleNormalsElement {
public:
    static constexpr char const* NAME = "SqrVisibleNormals";

    using VisibleNormalsElement::VisibleNormalsElement;

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;
};

// Three guides: the scaled path distance, the reflect colour and the emission seen directly or
// through specular bounces.
class HybridElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "Hybrid";

    explicit HybridElement(String const& name);

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;
};

class SqrHybridElement : public HybridElement {
public:
    static constexpr char const* NAME = "SqrHybrid";

    using HybridElement::HybridElement;

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;
};

} // namespace Tessra
