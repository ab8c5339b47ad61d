/*
 * Blends a stack of colour or scalar inputs into one result, each input weighted by the amount at
 * the same index. Detail::composeFrontToBack asks one callback for an amount and hands the other
 * an index and a weight, so both evaluations share one layering rule and differ only in what they
 * sum. Bump evaluation raises STOP.
 */
#include "renderer/materials/maps/LayeredMap.h"

#include "base/common/Exception.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/api/IResourceManager.h"
#include "renderer/materials/LayerComposition.h"

namespace Tessra {

LayeredMap::LayeredMap(InputStack const& values, InputStack const& amounts) : values(values), amounts(amounts) {
    // Evaluation and export take the count from values and index amounts with it, so a shorter
    // amounts stack would be read past its end. Both fields are public, and code that changes them
    // later has to keep the lengths equal.
    if (values.size() != amounts.size()) {
        throw Exception("A layered map needs one amount per value");
    }
}

Rgb LayeredMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    // The sum starts at 0, so a layer that gets no weight adds nothing.
    Float4 result(0.f);
    Detail::composeFrontToBack(
        values.size(), [&](int const i) { return amounts[i].evalMonoClamped(context, cache); },
        [&](int const i, float const weight) {
            result = result + Float4(weight) * values[i].evalColor(context, cache).toFloat4();
        });
    // The alphas of the inputs are not passed on.
    alpha = 1.f;
    return Rgb::fromFloat4(result);
}

float LayeredMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    float result = 0.f;
    Detail::composeFrontToBack(
        values.size(), [&](int const i) { return amounts[i].evalMonoClamped(context, cache); },
        [&](int const i, float const weight) { result += weight * values[i].evalMono(context, cache); });
    alpha = 1.f;
    return result;
}

Dir LayeredMap::evalBump(IShadeContext const&, TextureCache*) const {
    STOP;
}

bool LayeredMap::exportMap(IResourceManager& manager, XmlWriterNode& node) const {
    node.addAttribute("class", "Layered");
    // Layers are written in stack order, bottom first, each with its weight before its value. An
    // empty stack still writes the class attribute and returns true.
    for (int i = 0; i < values.size(); ++i) {
        XmlWriterNode& layer = node.addChild("layer", String());
        manager.requestColorOrMap(amounts[i], true, layer.addChild("weight", String()));
        manager.requestColorOrMap(values[i], true, layer.addChild("value", String()));
    }
    return true;
}

String LayeredMap::name() const {
    return "LayeredMap";
}

} // namespace Tessra
