/*
 * Blends a stack of inputs into one map: composeFrontToBack turns the clamped amounts into
 * weights, and the values at the same indices are summed with them. Colour and scalar evaluation
 * share this scheme, while normal offsets raise STOP and XML export throws.
 */
#include "renderer/scene/materials/maps/LayeredMap.h"

#include "base/common/Exception.h"
#include "renderer/scene/materials/LayerComposition.h"

namespace Tessra {

LayeredMap::LayeredMap(InputStack const& values, InputStack const& amounts) : values(values), amounts(amounts) {
    // One index serves both stacks, so a shorter amounts stack would be read past its end.
    if (values.size() != amounts.size()) {
        throw Exception("A layered map needs one amount per value");
    }
}

Rgb LayeredMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    Float4 result(0.f);
    Detail::composeFrontToBack(
        values.size(), [&](int const i) { return amounts[i].evalMonoClamped(context, cache); },
        [&](int const i, float const weight) {
            result = result + Float4(weight) * values[i].evalColor(context, cache).toFloat4();
        });
    // Full coverage makes a ColorOrMap holding this map drop its own constant: 1 * result + 0 *
    // constant.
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

bool LayeredMap::exportMap(IResourceManager&, XmlWriterNode&) const {
    throw Exception("Map XML export is not available yet");
}

String LayeredMap::name() const {
    return "LayeredMap";
}

} // namespace Tessra
