/*
 * Computes per-sample values for adaptive sampling and denoising, from the hit in the shade
 * context and the sums in the shade result. Each squared guide calls its base class's getElement
 * and squares what it returns, so a change to a guide's formula reaches both moments. The beauty
 * has no such base here: it is clamped first and squared afterwards.
 */
#include "renderer/renderElements/AdaptivityElements.h"

#include "renderer/raytracing/ShadeContext.h"
#include "renderer/renderElements/ElementValues.h"
#include "renderer/shadingContext/ShadeResult.h"
#include "renderer/structs/Pos.h"

namespace Tessra {

using namespace Detail;

namespace {

Rgb squared(Rgb const& value) {
    Float4 const v = value.toFloat4();
    return elementValue(v * v);
}

} // namespace

SqrBeautyElement::SqrBeautyElement(String const& name, float const clamp)
    : RenderElement(NAME, name, 0), clamp(clamp) {}

Rgb SqrBeautyElement::getElement(ShadeContext const&, ShadeResult const& result) {
    Float4 value = toRgb(max(result.beauty().toFloat4(), Float4(0.f)));
    float const m = mean3(value);
    // Scaling all lanes by one factor keeps the hue, but a single channel may still exceed the
    // limit. With a clamp of 2, (1, 2, 9) has mean 4 and becomes (0.5, 1, 4.5).
    if (!(clamp > m)) {
        value *= Float4(clamp / m);
    }
    return elementValue(value * value);
}

VisibleDiffuseElement::VisibleDiffuseElement(String const& name) : RenderElement(NAME, name, 0) {}

Rgb VisibleDiffuseElement::getElement(ShadeContext const& context, ShadeResult const& result) {
    Float4 diffuse = result.visibleDiffuse.toFloat4();
    // A miss adds no BSDF colour but still shows what the result holds in visibleDiffuse. The sum
    // is formed before conversion, so both parts get the same albedo divisor.
    if (context.primitive) {
        diffuse += context.bsdf.diffuse.toFloat4();
    }
    return elementValue(reflectanceToRgb(diffuse));
}

Rgb SqrVisibleDiffuseElement::getElement(ShadeContext const& context, ShadeResult const& result) {
    return squared(VisibleDiffuseElement::getElement(context, result));
}

VisibleNormalsElement::VisibleNormalsElement(String const& name) : RenderElement(NAME, name, 0) {}

Rgb VisibleNormalsElement::getElement(ShadeContext const& context, ShadeResult const&) {
    if (!context.primitive) {
        return elementValue(0.f);
    }
    Dir const n = context.getShadingNormal();
    // Components stay signed, unlike NormalsElement's mapping to 0 to 1.
    return elementValue(Float4(n.x, n.y, n.z, 0.f));
}

Rgb SqrVisibleNormalsElement::getElement(ShadeContext const& context, ShadeResult const& result) {
    return squared(VisibleNormalsElement::getElement(context, result));
}

HybridElement::HybridElement(String const& name) : RenderElement(NAME, name, 0) {}

Rgb HybridElement::getElement(ShadeContext const& context, ShadeResult const& result) {
    float distance = 0.f;
    float reflect = 0.f;
    if (context.primitive) {
        // The first leg and the result's further distance are added before scaling: 1500 plus 500
        // gives 2. A miss leaves this lane and the reflect lane at 0, while the emission lane is
        // still filled.
        distance = (length(context.getPosition() - context.getRay().origin) + result.hybridDistance) * 0.001f;
        reflect = mean3(reflectanceToRgb(context.bsdf.reflect.toFloat4()));
    }
    Float4 const specular = result.hybridColor.toFloat4();
    Float4 const emitted =
        mean3(specular) > 0.001f ? specular : result.emission.toFloat4() + result.customShading.toFloat4();
    return elementValue(Float4(distance, reflect, mean3(toRgb(emitted)), 0.f));
}

Rgb SqrHybridElement::getElement(ShadeContext const& context, ShadeResult const& result) {
    return squared(HybridElement::getElement(context, result));
}

} // namespace Tessra
