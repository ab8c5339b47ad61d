/*
 * Applies a linear adjustment and optional per-channel corrections to a child colour or map.
 * Colour lookups evaluate the child, run each channel through the same chain and may finish with a
 * conversion by the shading context. Mono lookups average that finished colour, while bump lookups
 * bypass the chain and only scale the child's bump.
 */
#include "standalone/maps/ToneMap.h"

#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/shadingContext/IShadeContext.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/parsers/MtlParserXml.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

using F = XmlValidatorFlags;

float mean(Rgb const& color) noexcept {
    return ColorOrMap::MONO_WEIGHT * color.r + ColorOrMap::MONO_WEIGHT * color.g + ColorOrMap::MONO_WEIGHT * color.b;
}

} // namespace

ToneMap::ToneMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
                 SharedPtr<UvMapper>& mapper)
    : MapBase("ToneMap", mapper) {
    validator.validateChildren(element, {
                                            {"uvMap", 0, 1, {}},
                                            {"child", 1, 1, {}},
                                            {"alphaMultiplier", 0, 1, F::LEAF | F::FLOAT},
                                            {"multiplier", 0, 1, F::LEAF | F::COLOR},
                                            {"offset", 0, 1, F::LEAF | F::COLOR},
                                            {"clamp", 0, 1, F::LEAF | F::BOOL},
                                            {"abs", 0, 1, F::LEAF | F::BOOL},
                                            {"invert", 0, 1, F::LEAF | F::BOOL},
                                            {"removeToneMapping", 0, 1, F::LEAF | F::BOOL},
                                        });
    validator.validateNode(element, F::COMPOUND);
    readFloat3Child(element, "multiplier", mMultiplier);
    readFloatChild(element, "alphaMultiplier", mAlphaMultiplier);
    readFloat3Child(element, "offset", mOffset);
    readBoolChild(element, "invert", mInvert);
    readBoolChild(element, "clamp", mClamp);
    readBoolChild(element, "abs", mAbs);
    readBoolChild(element, "removeToneMapping", mRemoveToneMapping);
    // The child is required by the validation above, which is why the result of getChild is
    // dereferenced without a test.
    mChild = parser.parseMap(validator, *element.getChild("child"), mapper);
}

Rgb ToneMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = mAlphaMultiplier;
    Rgb const input = mChild.evalColor(context, cache);
    // The order of the steps matters. An input of 0.8 with multiplier 2 and offset -0.1 gives 1.5;
    // invert makes it -0.5, abs 0.5, and clamp leaves 0.5. Clamping before abs would have given 0.
    float channels[3] = {input.r * mMultiplier.r + mOffset.r, input.g * mMultiplier.g + mOffset.g,
                         input.b * mMultiplier.b + mOffset.b};
    for (float& x : channels) {
        if (mInvert) {
            x = 1.f - x;
        }
        if (mAbs) {
            x = std::fabs(x);
        }
        if (mClamp) {
            // The result lies in [0, 1] except for a NaN, which passes through because both
            // comparisons with it are false.
            x = std::min(std::max(x, 0.f), 1.f);
        }
    }
    Rgb const color(channels[0], channels[1], channels[2]);
    // The conversion follows the clamp, so the clamp bounds what goes into it, not what comes out.
    return mRemoveToneMapping ? context.colorUnMapLinear(color) : color;
}

float ToneMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    // The average is taken after the whole chain, so clamp and abs act on single channels and not
    // on the mean. Alpha is set by the inner call.
    return mean(evalColor(context, cache, alpha));
}

Dir ToneMap::evalBump(IShadeContext const& context, TextureCache* const cache) const {
    // A child that is a plain colour has no map object and hence no bump.
    if (!mChild.map) {
        return Dir(0.f, 0.f, 0.f);
    }
    Dir const bump = mChild.map->evalBump(context, cache);
    // A bump has no colour channels, so the multiplier is reduced to its mean: (1, 2, 3) doubles
    // the bump. The offset is left out because adding a constant does not change a slope.
    float const scale = mean(mMultiplier);
    return Dir(bump.x * scale, bump.y * scale, bump.z * scale);
}

bool ToneMap::writeElement(MapWriter& writer) const {
    writer.classWord(L"toneMap");
    writer.uvMap();
    writer.input(L"child", mChild, false);
    // The comparison values from here on are the neutral ones: multiplying by 1, adding 0 and each
    // flag off.
    writer.value(L"alphaMultiplier", mAlphaMultiplier, 1.f);
    writer.value(L"multiplier", mMultiplier, Rgb(1.f));
    writer.value(L"offset", mOffset, Rgb(0.f));
    writer.value(L"clamp", mClamp, false);
    writer.value(L"abs", mAbs, false);
    writer.value(L"invert", mInvert, false);
    writer.value(L"removeToneMapping", mRemoveToneMapping, false);
    return true;
}

} // namespace Tessra
