/*
 * Reads a bump-only map from XML, evaluates it at shading points and writes it back out. The
 * constructor validates the element's children before reading them, so the later reads rely on a
 * checked layout. Only the bump path does real work: it works out a radius for the point and
 * passes it to the shader, which computes the perturbation.
 */
#include "standalone/maps/RoundEdgesMap.h"

#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/maps/UnsetFloat.h"
#include "standalone/parsers/MtlParserXml.h"

namespace Tessra {

RoundEdgesMap::RoundEdgesMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser,
                             SharedPtr<UvMapper>& mapper)
    : MapBase(L"RoundEdgesMap", mapper), mMaxRadius(UNSET_FLOAT) {
    validator.validateChildren(element, {
                                            {L"uvMap", 0, 1, {}},
                                            {L"mappedRadius", 0, 1, {}},
                                            {L"maxRadius", 1, 1, XmlValidatorFlags::LEAF | XmlValidatorFlags::FLOAT},
                                            {L"samples", 0, 1, XmlValidatorFlags::LEAF | XmlValidatorFlags::UINT},
                                        });
    validator.validateNode(element, XmlValidatorFlags::COMPOUND);

    // Only the map part of the parsed result is kept. If it is empty, evalBump uses the maximum
    // radius unscaled.
    if (XmlReaderNode const* const mappedRadius = element.getChild(L"mappedRadius")) {
        mMappedRadius = parser.parseMap(validator, *mappedRadius, mapper).map;
    }
    readFloatChild(element, L"maxRadius", mMaxRadius);
    readUnsignedChild(element, L"samples", mShader.samples);
}

Rgb RoundEdgesMap::evalColor(IShadeContext const&, TextureCache*, float& alpha) const {
    alpha = 1.f;
    return Rgb(0.f);
}

float RoundEdgesMap::evalMono(IShadeContext const&, TextureCache*, float& alpha) const {
    alpha = 1.f;
    return 0.f;
}

Dir RoundEdgesMap::evalBump(IShadeContext const& context, TextureCache* const cache) const {
    // With a maximum radius of 2 and a mono value of 0.5 the shader gets a radius of 1; the map's
    // alpha plays no part.
    float radius = mMaxRadius;
    if (mMappedRadius) {
        float ignoredAlpha = 1.f;
        radius *= mMappedRadius->evalMono(context, cache, ignoredAlpha);
    }
    return mShader.evalPerturbation(context, radius);
}

bool RoundEdgesMap::writeElement(MapWriter& writer) const {
    // A default-constructed shader supplies the comparison value for samples, the same value the
    // constructor leaves when that child is absent.
    RoundEdgesShader const defaults;
    writer.classWord(L"roundEdges");
    writer.uvMap();
    writer.map(L"mappedRadius", mMappedRadius);
    writer.value(L"maxRadius", mMaxRadius);
    writer.value(L"samples", std::int32_t(mShader.samples), std::int32_t(defaults.samples));
    return true;
}

} // namespace Tessra
