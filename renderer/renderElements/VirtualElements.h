#pragma once

#include "renderer/renderElements/RenderElement.h"

// The render elements whose pixels the frame buffer makes itself: they are never evaluated per
// sample, and getElement throws STOP.
namespace Tessra {

// The denoiser's result.
class DenoisedElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "Denoised";

    explicit DenoisedElement(String const& name);

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;
};

// The beauty blended with the denoised image.
class VirtualBeautyElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "VirtualBeauty";

    VirtualBeautyElement(String const& name, float blendParameter);

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;

    // The element's own share of the denoised image.
    float getBlendParameter() const { return blendParameter; }

private:
    float blendParameter;
};

// The beauty with the render stamp.
class RenderStampElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "RenderStamp";

    explicit RenderStampElement(String const& name);

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;
};

// The beauty's summed sample weight per pixel, scaled.
class SamplingFocusElement : public Abstract::RenderElement {
public:
    static constexpr char const* NAME = "SamplingFocus";

    SamplingFocusElement(String const& name, float multiplier, bool divideByPasses);

    Rgb getElement(ShadeContext const& context, ShadeResult const& result) override;

    // The factor applied to the summed weight at readout.
    float getMultiplier() const { return multiplier; }
    // Whether the readout divides the multiplier by the completed-pass count + 1.
    bool getDivideByPasses() const { return divideByPasses; }

private:
    float multiplier;
    bool divideByPasses;
};

} // namespace Tessra
