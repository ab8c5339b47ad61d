/*
 * Passes a child's colour and mono value through and turns that colour into a bump direction. The
 * constructor splits the parsed child into a map, or a constant used when there is no map, and
 * keeps the mapping channel. evalBump needs that channel to ask the shading context for the
 * matching tangent frame.
 */
#include "standalone/maps/NormalMap.h"

#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/shadingContext/IShadeContext.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/parsers/MtlParserXml.h"

namespace Tessra {

NormalMap::NormalMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
                     SharedPtr<UvMapper>& mapper)
    : MapBase(L"NormalMap", mapper) {
    validator.validateChildren(element, {
                                            {L"child", 1, 1, {}},
                                            {L"uvMap", 0, 1, {}},
                                        });
    validator.validateNode(element, XmlValidatorFlags::COMPOUND);

    // The child and mMapChannel must come from the same mapping, or the normal would be turned by
    // the frame of another channel.
    SharedPtr<UvMapper> const mapping = mapper ? mapper : makeSharedPtr<UvMapper>();
    ColorOrMap const child = parser.parseMap(validator, *element.getChild(L"child"), mapping);
    mChild = child.map;
    mConstant = child.color;
    mConstantMono = child.mono;
    mMapChannel = mapping->mapChannel;
}

Rgb NormalMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    if (!mChild) {
        alpha = 1.f;
        return mConstant;
    }
    return mChild->evalColor(context, cache, alpha);
}

float NormalMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    if (!mChild) {
        alpha = 1.f;
        return mConstantMono;
    }
    return mChild->evalMono(context, cache, alpha);
}

Dir NormalMap::evalBump(IShadeContext const& context, TextureCache* const cache) const {
    if (!mChild) {
        return Dir(0.f, 0.f, 0.f);
    }
    float ignoredAlpha = 1.f;
    Rgb const color = mChild->evalColor(context, cache, ignoredAlpha);
    // A colour of (0.5, 0.5, 1) gives (0, 0, 1), the undisturbed normal in tangent space. The
    // result is not normalised.
    Dir const tangentNormal(2.f * color.r - 1.f, 2.f * color.g - 1.f, 2.f * color.b - 1.f);
    return context.bumpBase(mMapChannel) * tangentNormal;
}

bool NormalMap::writeElement(MapWriter& writer) const {
    writer.classWord(L"normal");
    // The child is requested as a colour, because evalBump needs all three channels.
    writer.input(L"child", ColorOrMap(mChild, mConstant), false);
    writer.uvMap();
    return true;
}

} // namespace Tessra
