/*
 * Reads light out of a ShadeResult and surface colours out of a ShadeContext, one camera sample at
 * a time. The elements that show light carry ELEMENT_COLOR_MAPPED, so they are clamped and
 * colour-mapped with the beauty; alpha, surface colours and albedo pass 0 and stay out of both.
 * Elements that need a surface test context.primitive first and give 0 on a miss. Those made for
 * one component keep its index, which picks the data as well as the word in the scene file and in
 * the channel name.
 */
#include "renderer/renderElements/LightingElements.h"

#include "base/xml/XmlWriterNode.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/renderElements/ComponentIndex.h"
#include "renderer/renderElements/ElementValues.h"
#include "renderer/shadingContext/ComponentNames.h"
#include "renderer/shadingContext/ShadeResult.h"

#include <algorithm>

namespace Tessra {

using namespace Detail;

namespace {

constexpr int OPACITY = 4;

Float4 mask(bool const selected) {
    return Float4(selected ? 1.f : 0.f);
}

bool anyColorLaneAbove0(Float4 const& value) {
    return value[0] > 0.f || value[1] > 0.f || value[2] > 0.f;
}

bool allColorLanesSet(Float4 const& value) {
    return value[0] >= 0.999999f && value[1] >= 0.999999f && value[2] >= 0.999999f;
}

} // namespace

// Turns the switches into masks once, so that getElement can weight each component by 0 or 1
// instead of testing a switch per sample.
ComponentsElement::ComponentsElement(String const& name, RenderElementData::Components const& components)
    : RenderElement(NAME, name, ELEMENT_COLOR_MAPPED),
      volumetricDirectMask(mask(components.volumetricDirect)),
      volumetricIndirectMask(mask(components.volumetricIndirect)),
      emission(components.emission) {
    for (int k = 0; k < 4; ++k) {
        directMasks[k] = mask(components.direct[k]);
        indirectMasks[k] = mask(components.indirect[k]);
    }
}

bool ComponentsElement::saveScnAdditional(IResourceManager&, XmlWriterNode& node) const {
    if (emission) {
        node.addChild("componentName", String("emission"));
    }
    if (allColorLanesSet(volumetricDirectMask)) {
        node.addChild("componentName", String("volumetricDirect"));
    }
    if (allColorLanesSet(volumetricIndirectMask)) {
        node.addChild("componentName", String("volumetricIndirect"));
    }
    // The constructor fills all lanes of a mask alike with 0 or 1, so the any-lane test here and
    // the all-lanes test above both mean "selected".
    for (int k = 0; k < 4; ++k) {
        if (anyColorLaneAbove0(directMasks[k])) {
            node.addChild("componentName", COMPONENT_NAMES[k] + String("Direct"));
        }
        if (anyColorLaneAbove0(indirectMasks[k])) {
            node.addChild("componentName", COMPONENT_NAMES[k] + String("Indirect"));
        }
    }
    return true;
}

Rgb ComponentsElement::getElement(ShadeContext const&, ShadeResult const& result) {
    Float4 sum = volumetricDirectMask * result.volumetricDirect.toFloat4() +
                 volumetricIndirectMask * result.volumetricIndirect.toFloat4();
    for (int k = 0; k < 4; ++k) {
        sum += directMasks[k] * result.direct[k].toFloat4() + indirectMasks[k] * result.indirect[k].toFloat4();
    }
    if (emission) {
        // One switch covers both terms: customShading has no name of its own in the scene file and
        // goes with emission.
        sum += result.emission.toFloat4() + result.customShading.toFloat4();
    }
    return elementValue(toRgb(sum));
}

ShadowsElement::ShadowsElement(String const& name) : RenderElement(NAME, name, ELEMENT_COLOR_MAPPED) {}

Rgb ShadowsElement::getElement(ShadeContext const&, ShadeResult const& result) {
    return elementValue(toRgb(result.shadows));
}

AlphaElement::AlphaElement(String const& name) : RenderElement(NAME, name, 0) {}

Rgb AlphaElement::getElement(ShadeContext const&, ShadeResult const& result) {
    // A transparency of 0.25 gives an alpha of 0.75.
    return elementValue(1.f - result.transparency);
}

// saveScnAdditional and getIdentifier index COMPONENT_NAMES with the stored value and have no test
// of their own, so the index has to go through checkedComponent here.
SourceColorElement::SourceColorElement(String const& name, std::uint8_t const component)
    : RenderElement(NAME, name, 0), component(checkedComponent(component)) {}

bool SourceColorElement::saveScnAdditional(IResourceManager&, XmlWriterNode& node) const {
    node.setValue(COMPONENT_NAMES[component]);
    return true;
}

String SourceColorElement::getIdentifier() const {
    // With the component in the channel name, two elements of the same name but different
    // components get separate accumulation channels.
    return name + String(".") + COMPONENT_NAMES[component];
}

Rgb SourceColorElement::getElement(ShadeContext const& context, ShadeResult const&) {
    // Indices 0 to 3 are lobes and 4 is the opacity; the test keeps higher ones away from
    // lobeColor.
    if (!context.primitive || component > OPACITY) {
        return elementValue(0.f);
    }
    // Opacity is taken lane by lane: a transparency of (0.2, 0.5, 1) gives (0.8, 0.5, 0).
    Float4 const color = component == OPACITY ? Float4(1.f) - context.transparency.toFloat4()
                                              : lobeColor(context.bsdf, component).toFloat4();
    return elementValue(reflectanceToRgb(color));
}

AlbedoElement::AlbedoElement(String const& name) : RenderElement(NAME, name, 0) {}

Rgb AlbedoElement::getElement(ShadeContext const& context, ShadeResult const&) {
    if (!context.primitive) {
        return elementValue(0.f);
    }
    BsdfContext const& metrics = context.bsdf;
    float const m = mean3(metrics.diffuse.toFloat4() + metrics.translucency.toFloat4() + metrics.reflect.toFloat4() +
                          metrics.refract.toFloat4());
    float const a = mean3(metrics.diffuse.toFloat4() + metrics.translucency.toFloat4());
    // Only diffuse plus translucency decides the tint, while m counts all four lobes. Up to a =
    // 0.85 the factor is 1 and the result is grey; from there it falls linearly to 0 at a = 1.
    // With a = 0.925 and m = 0.96 it is 0.5, giving (0.96, 0.48, 0.48).
    float const f = std::min(1.f, 1.f + (0.85f - a) / 0.15f);
    return elementValue(Float4(m, f * m, f * m, 0.f));
}

RawComponentElement::RawComponentElement(String const& name, std::uint8_t const component)
    : RenderElement(NAME, name, ELEMENT_COLOR_MAPPED), component(checkedComponent(component)) {}

bool RawComponentElement::saveScnAdditional(IResourceManager&, XmlWriterNode& node) const {
    node.setValue(COMPONENT_NAMES[component]);
    return true;
}

String RawComponentElement::getIdentifier() const {
    return name + String(".") + COMPONENT_NAMES[component];
}

Rgb RawComponentElement::getElement(ShadeContext const& context, ShadeResult const& result) {
    // The second test also keeps the index inside the direct and indirect arrays read below.
    if (!context.primitive || component >= ShadeResult::COMPONENT_COUNT) {
        return elementValue(0.f);
    }
    Float4 const light = result.indirect[component].toFloat4() + result.direct[component].toFloat4();
    Float4 const lobe = lobeColor(context.bsdf, component).toFloat4();
    // Lanes whose lobe colour is below 1e-6 are 0, whatever the division gave there.
    Float4 const valid = _mm_cmpge_ps(lobe, _mm_set1_ps(1e-6f));
    // The comparison yields all-one or all-zero bits per lane, so the AND keeps a quotient
    // unchanged or clears it, even if it is infinite or NaN. Light 0.3 over lobe 0.6 gives 0.5.
    return elementValue(toRgb(Float4(_mm_and_ps(valid, light / lobe))));
}

} // namespace Tessra
