/*
 * Chooses between two inputs by the side of the surface that was hit and hands the evaluation to
 * the chosen one. All three evaluations ask side for the input, so colour, mono value and bump
 * come from the same side at a given hit.
 */
#include "standalone/maps/FrontBackMap.h"

#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/shadingContext/IShadeContext.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/parsers/MtlParserXml.h"

namespace Tessra {

FrontBackMap::FrontBackMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
                           SharedPtr<UvMapper>& mapper)
    : MapBase("FrontBackMap", mapper) {
    // Both sides are mandatory, which lets the constructor dereference them below without a check.
    validator.validateChildren(element, {
                                            {"uvMap", 0, 1, {}},
                                            {"front", 1, 1, {}},
                                            {"back", 1, 1, {}},
                                        });
    validator.validateNode(element, XmlValidatorFlags::COMPOUND);
    // The inputs get the caller's mapper, which may be empty; the default that the base makes in
    // that case is not passed on to them.
    mFront = parser.parseMap(validator, *element.getChild("front"), mapper);
    mBack = parser.parseMap(validator, *element.getChild("back"), mapper);
}

// Returns a reference to a member, so nothing is copied and only the chosen input is evaluated.
ColorOrMap const& FrontBackMap::side(IShadeContext const& context) const {
    return context.isBacksideHit() ? mBack : mFront;
}

Rgb FrontBackMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    return side(context).evalColor(context, cache);
}

float FrontBackMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    return side(context).evalMono(context, cache);
}

Dir FrontBackMap::evalBump(IShadeContext const& context, TextureCache* const cache) const {
    return side(context).evalBump(context, cache);
}

bool FrontBackMap::writeElement(MapWriter& writer) const {
    writer.classWord(L"frontBack");
    writer.uvMap();
    writer.input(L"front", mFront, false);
    writer.input(L"back", mBack, false);
    return true;
}

} // namespace Tessra
