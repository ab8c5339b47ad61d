/*
 * Gives each of these elements its type name, flags and parameters. The constructors all pass
 * ELEMENT_VIRTUAL, and Renderer::evaluateElements skips virtual elements, so the STOP in
 * getElement is reached only by a caller that does not check for them.
 */
#include "renderer/renderElements/VirtualElements.h"

#include "base/common/Exception.h"

namespace Tessra {

DenoisedElement::DenoisedElement(String const& name) : RenderElement(NAME, name, ELEMENT_VIRTUAL) {}

Rgb DenoisedElement::getElement(ShadeContext const&, ShadeResult const&) {
    STOP;
}

// Also carries ELEMENT_COLOR_MAPPED, which the other three elements leave out.
VirtualBeautyElement::VirtualBeautyElement(String const& name, float const blendParameter)
    : RenderElement(NAME, name, ELEMENT_COLOR_MAPPED | ELEMENT_VIRTUAL), blendParameter(blendParameter) {}

Rgb VirtualBeautyElement::getElement(ShadeContext const&, ShadeResult const&) {
    STOP;
}

RenderStampElement::RenderStampElement(String const& name) : RenderElement(NAME, name, ELEMENT_VIRTUAL) {}

Rgb RenderStampElement::getElement(ShadeContext const&, ShadeResult const&) {
    STOP;
}

SamplingFocusElement::SamplingFocusElement(String const& name, float const multiplier, bool const divideByPasses)
    : RenderElement(NAME, name, ELEMENT_VIRTUAL), multiplier(multiplier), divideByPasses(divideByPasses) {}

Rgb SamplingFocusElement::getElement(ShadeContext const&, ShadeResult const&) {
    STOP;
}

} // namespace Tessra
