/*
 * Feeds the mono value of one child input, taken as a cosine, to a Fresnel shader and returns the
 * result as grey. The constructor sets up the shader's index and the child; after that both
 * evaluations go through reflectance and differ only in the type they return.
 */
#include "standalone/maps/FresnelMap.h"

#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/parsers/MtlParserXml.h"

#include <algorithm>

namespace Tessra {

namespace {

using F = XmlValidatorFlags;

constexpr float INITIAL_IOR = 1.52f;

} // namespace

FresnelMap::FresnelMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
                       SharedPtr<UvMapper>& mapper)
    : MapBase("FresnelMap", mapper) {
    // Set before the text is read, since parseFloat leaves its target alone when the text is
    // blank. Text that is no number gives 0 instead.
    mShader.ior = INITIAL_IOR;
    validator.validateChildren(element, {
                                            {"uvMap", 0, 1, {}},
                                            {"child", 1, 1, {}},
                                            {"ior", 1, 1, F::LEAF | F::FLOAT},
                                        });
    validator.validateNode(element, F::COMPOUND);
    // The child can be dereferenced because validateChildren has already demanded exactly one.
    mChild = parser.parseMap(validator, *element.getChild("child"), mapper);
    parseFloat(element.getChild("ior")->getValue(), mShader.ior);
}

float FresnelMap::reflectance(IShadeContext const& context, TextureCache* const cache) const {
    // An input of 1.3 counts as 1 and one of -0.2 as 0. A value that is not a number passes
    // through both comparisons unchanged.
    float const cosine = std::max(std::min(mChild.evalMono(context, cache), 1.f), 0.f);
    return mShader.eval(cosine);
}

Rgb FresnelMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    return Rgb(reflectance(context, cache));
}

float FresnelMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    return reflectance(context, cache);
}

Dir FresnelMap::evalBump(IShadeContext const&, TextureCache*) const {
    return Dir(0.f, 0.f, 0.f);
}

bool FresnelMap::writeElement(MapWriter& writer) const {
    writer.classWord(L"fresnel");
    writer.uvMap();
    writer.input(L"child", mChild, true);
    writer.value(L"ior", mShader.ior);
    return true;
}

} // namespace Tessra
