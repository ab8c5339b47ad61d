/*
 * Builds an ambient occlusion map from its XML element, evaluates it at shading points and writes
 * it back as XML. The constructor validates the element first, then fills the settings of the
 * AoShader and the distance limit that the map itself holds. Both value evaluations go through
 * occlusion(), which works out the distance for the point and hands it to the shader.
 * writeElement() puts the settings out under the names the constructor reads.
 */
#include "standalone/maps/AoMap.h"

#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/api/IResourceManager.h"
#include "renderer/exportText/ExportText.h"
#include "renderer/shadingContext/IShadeContext.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWords.h"
#include "standalone/maps/MapWriter.h"
#include "standalone/maps/UnsetFloat.h"
#include "standalone/parsers/MtlParserXml.h"
#include "standalone/parsers/NodeNaming.h"

namespace Tessra {

AoMap::AoMap(XmlValidator& validator, XmlReaderNode const& element, MtlParserXml& parser, SharedPtr<UvMapper>& mapper,
             NodeNaming& naming)
    : MapBase(L"AoMap", mapper), mMaxDistance(UNSET_FLOAT) {
    constexpr auto FLOAT_LEAF = XmlValidatorFlags::LEAF | XmlValidatorFlags::FLOAT;
    // Validation comes before the reads, so they can count on a child appearing at most once and
    // on maxDistance being there to replace the UNSET_FLOAT start value.
    validator.validateChildren(element, {
                                            {L"uvMap", 0, 1, {}},
                                            {L"mappedDistance", 0, 1, {}},
                                            {L"includeExclude", 0, 1, {}},
                                            {L"maxDistance", 1, 1, FLOAT_LEAF},
                                            {L"excludeMode", 0, 1, XmlValidatorFlags::LEAF | XmlValidatorFlags::STRING},
                                            {L"samples", 0, 1, XmlValidatorFlags::LEAF | XmlValidatorFlags::UINT},
                                            {L"phongExponent", 0, 1, FLOAT_LEAF},
                                            {L"mixExponent", 0, 1, FLOAT_LEAF},
                                            {L"invert", 0, 1, XmlValidatorFlags::LEAF | XmlValidatorFlags::BOOL},
                                            {L"offset", 0, 1, XmlValidatorFlags::LEAF | XmlValidatorFlags::VECTOR},
                                        });
    validator.validateNode(element, XmlValidatorFlags::COMPOUND);

    if (XmlReaderNode const* const mappedDistance = element.getChild(L"mappedDistance")) {
        // Only the parsed map is kept; while it is empty, occlusion() uses the maximum distance
        // unscaled.
        mMappedDistance = parser.parseMap(validator, *mappedDistance, mapper).map;
    }
    readFloatChild(element, L"maxDistance", mMaxDistance);
    readUnsignedChild(element, L"samples", mShader.samples);
    readFloatChild(element, L"phongExponent", mShader.phongExponent);
    readFloatChild(element, L"mixExponent", mShader.mixExponent);
    readBoolChild(element, L"invert", mShader.invert);
    readFloat3Child(element, L"offset", mShader.offset);
    // Without this element the shader keeps its own exclude mode, the same one that writeElement()
    // passes as the default.
    if (XmlReaderNode const* const excludeMode = element.getChild(L"excludeMode")) {
        if (!readWord(excludeMode->getValue(), mShader.excludeMode)) {
            validator.fail(*excludeMode,
                           L"Invalid exclude mode - allowed values are: " + allowedWords<AoShader::ExcludeMode>());
        }
    }
    if (XmlReaderNode const* const includeExclude = element.getChild(L"includeExclude")) {
        mShader.setExcludeList(parseExcludeList(validator, *includeExclude, naming));
    }
}

// The mono value is a factor on the limit: a maximum distance of 10 and a map value of 0.5 give
// the shader a distance of 5. The factor is not clamped here, so a value above 1 lengthens the
// distance. The map's alpha plays no part.
float AoMap::occlusion(IShadeContext const& context, TextureCache* const cache) const {
    float distance = mMaxDistance;
    if (mMappedDistance) {
        float ignoredAlpha = 1.f;
        distance *= mMappedDistance->evalMono(context, cache, ignoredAlpha);
    }
    // The shader is evaluated just for surface hits; for another hit type the result is 0 whatever
    // the distance came to.
    return context.hitType() == HitType::SURFACE ? mShader.eval(context, distance) : 0.f;
}

Rgb AoMap::evalColor(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    // The map is opaque everywhere, even where the occlusion is 0.
    alpha = 1.f;
    return Rgb(occlusion(context, cache));
}

float AoMap::evalMono(IShadeContext const& context, TextureCache* const cache, float& alpha) const {
    alpha = 1.f;
    return occlusion(context, cache);
}

Dir AoMap::evalBump(IShadeContext const&, TextureCache*) const {
    return Dir(0.f, 0.f, 0.f);
}

bool AoMap::writeElement(MapWriter& writer) const {
    ExcludedList const& list = mShader.getExcludeList();
    // A list names at least one node; an include list of none cannot be written.
    if (list.include && list.nodes.empty()) {
        // This exit comes before the first call on the writer, so the method has written nothing
        // when it refuses.
        return false;
    }
    // A freshly built shader supplies the defaults, so they follow AoShader without being repeated
    // here.
    AoShader const defaults;
    writer.classWord(L"ao");
    writer.uvMap();
    writer.map(L"mappedDistance", mMappedDistance);
    if (list.isInForce()) {
        // Each node by its handle's address, the name exported scene nodes carry.
        XmlWriterNode& nodes = writer.child(L"includeExclude");
        // The whole list is of one kind, so a single entry name serves for all its nodes.
        String const entry = list.include ? String("included") : String("excluded");
        for (void const* const node : list.nodes) {
            nodes.addChild(entry, addressText(node));
        }
    }
    // No default goes with maxDistance, because the constructor requires the element when the map
    // is read back.
    writer.value(L"maxDistance", mMaxDistance);
    writer.word(L"excludeMode", mShader.excludeMode, defaults.excludeMode);
    writer.value(L"samples", std::int32_t(mShader.samples), std::int32_t(defaults.samples));
    writer.value(L"phongExponent", mShader.phongExponent, defaults.phongExponent);
    writer.value(L"mixExponent", mShader.mixExponent, defaults.mixExponent);
    writer.value(L"invert", mShader.invert, defaults.invert);
    writer.value(L"offset", mShader.offset, defaults.offset);
    return true;
}

} // namespace Tessra
