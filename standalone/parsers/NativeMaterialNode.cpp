/*
 * Turns a "native" material element into a NativeMtlData record and creates the material from it.
 * parseNativeMaterial checks which children are allowed and passes each compound child to its own
 * reader, which validates that element before taking values from it. Inputs that may carry a map
 * go through NativeInputs to parseMap with the element's mapper, while plain numbers, booleans and
 * words are read directly. An absent optional child leaves the record's default in place. The
 * record must be complete before createMaterial is called, and the share of the expanded-node
 * count that belongs to the opacity is returned beside the set.
 */
#include "standalone/parsers/MtlParserXml.h"

#include "base/common/Exception.h"
#include "base/io/IesParser.h"
#include "base/io/TextInputStream.h"
#include "base/string/ToStr.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/scene/materialModel/NativeMtlData.h"
#include "renderer/materials/maps/RaySwitcherMap.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/parsers/ColorNodeValue.h"
#include "standalone/parsers/IesTransform.h"
#include "standalone/parsers/LightChecks.h"
#include "standalone/parsers/MaterialWords.h"
#include "standalone/parsers/NodeNaming.h"

#include <cstdint>

namespace Tessra {

namespace {

using Child = XmlValidator::AllowedChild;

// Sets no demand on the child's content, for children that parseMap or a reader of their own
// examines afterwards.
constexpr Flags<XmlValidatorFlags> ANY = {};
// Asks only for text. Words, the IES file name and the matrix get their real check where they are
// read, which can give a more exact message.
constexpr Flags<XmlValidatorFlags> LEAF_NODE = XmlValidatorFlags::LEAF | XmlValidatorFlags::STRING;
constexpr Flags<XmlValidatorFlags> FLOAT_LEAF = XmlValidatorFlags::LEAF | XmlValidatorFlags::FLOAT;
constexpr Flags<XmlValidatorFlags> COLOR_LEAF = XmlValidatorFlags::LEAF | XmlValidatorFlags::COLOR;
constexpr Flags<XmlValidatorFlags> UINT_LEAF = XmlValidatorFlags::LEAF | XmlValidatorFlags::UINT;
constexpr Flags<XmlValidatorFlags> BOOL_LEAF = XmlValidatorFlags::LEAF | XmlValidatorFlags::BOOL;

// The value of an optional boolean child; an absent child or another text leaves `value` as it is.
void readBoolOf(XmlReaderNode const& element, char const* const name, bool& value) {
    if (XmlReaderNode const* const child = element.getChild(name)) {
        readBool(child->getValue(), value);
    }
}

// The value of an optional number child, as a wide string stream reads it.
template <typename T>
void readNumberOf(XmlReaderNode const& element, char const* const name, T& value) {
    if (XmlReaderNode const* const child = element.getChild(name)) {
        fromStr(child->getValue(), value);
    }
}

// Reads the colour-or-map children of one material element, each with the element's default mapper.
class NativeInputs {
public:
    // Only references are kept, the one to the mapper pointer included, so the object must not
    // outlive the call that built it.
    NativeInputs(MtlParserXml& parser, XmlValidator& validator, SharedPtr<UvMapper> const& mapper)
        : mParser(parser), mValidator(validator), mMapper(mapper) {}

    // The child of that name into the field; an absent child leaves the field as it is.
    void read(XmlReaderNode const& element, char const* const name, ColorOrMap& field) const {
        if (XmlReaderNode const* const child = element.getChild(name)) {
            // The result replaces the whole field, colour and map together; nothing of the default
            // is merged in.
            field = mParser.parseMap(mValidator, *child, mMapper);
        }
    }

private:
    MtlParserXml& mParser;
    XmlValidator& mValidator;
    SharedPtr<UvMapper> const& mMapper;
};

// Reads an "ies" element: the profile from a file beside `library`, the path it was read from and its
// placement.
void readIesProfile(XmlValidator& validator, XmlReaderNode const& ies, XmlParserBase const& library,
                    Io::Abstract::VirtualFileSystem const& files, NativeMtlData::Emission& emission) {
    // "file" and "tm" must occur exactly once, which is what allows the results of getChild to be
    // dereferenced below without a test.
    validator.validateChildren(ies, {Child("file", 1, 1, LEAF_NODE), Child("sharpnessFake", 0, 1, BOOL_LEAF),
                                     Child("tm", 1, 1, LEAF_NODE)});
    validator.validateNode(ies, XmlValidatorFlags::COMPOUND);

    XmlReaderNode const& fileNode = *ies.getChild("file");
    String name = fileNode.getValue();
    // The text of an element may carry spaces or line breaks around the name, and they would
    // otherwise become part of the path.
    name.trim();
    // The name is joined to the library's own directory, not to the working directory: "lamp.ies"
    // named by "scenes/lib.mtl" is looked for as "scenes/lamp.ies".
    FilePath const path = FilePath(library.file().parentDirectory()) / name;
    // Opening and parsing share one handler, so a file that cannot be opened and one with bad
    // content are both reported at the "file" node with the underlying reason.
    try {
        Io::TextInputStream stream(AutoPtr<Io::BinaryInputStream>(files.openForReading(path)),
                                   Io::TextEncoding::Detect);
        IesLight const light = IesParser::parseIesLight(stream);
        emission.iesProfile = light.distribution;
        // Unordered angles are only reported; the profile stays in use and reading goes on.
        if (light.anglesOutOfOrder) {
            library.reportProblem(false, "IES file '" + path.genericStr() +
                                             "': its angles are not in ascending order; its intensities will be wrong");
        }
        // Kept so that an export can copy the profile.
        emission.iesFile = path;
    } catch (Exception const& e) {
        validator.fail(fileNode, "Invalid IES file '" + path.genericStr() + "': " + e.getMessage());
    }

    readBoolOf(ies, "sharpnessFake", emission.sharpnessFake);

    XmlReaderNode const& tm = *ies.getChild("tm");
    // An empty result means the text gave no transform. It has to be tested before the orientation
    // and position are taken out of it.
    Optional<IesTransform> const transform = readIesTransform(tm.getValue());
    if (!transform) {
        validator.fail(tm, "Cannot read transformation matrix");
    }
    emission.iesOrientation = AnimatedType<Matrix33>(transform->orientation);
    emission.iesPosition = AnimatedType<Pos>(transform->position);
}

// The "reflect" element: the reflection's colour, index of refraction, glossiness and anisotropy.
void readReflect(XmlValidator& validator, NativeInputs const& inputs, XmlReaderNode const& reflect,
                 NativeMtlData& data) {
    // Colour, index of refraction and glossiness are required once the element is present; the
    // remaining children may be left out and then keep the defaults in `data`.
    validator.validateChildren(reflect,
                               {Child("color", 1, 1, ANY), Child("ior", 1, 1, ANY), Child("glossiness", 1, 1, ANY),
                                Child("anisotropy", 0, 1, ANY), Child("anisoRotation", 0, 1, ANY),
                                Child("bsdfType", 0, 1, LEAF_NODE), Child("anisotropyOrientationMode", 0, 1, LEAF_NODE),
                                Child("anisotropyOrientationMappingChannel", 0, 1, UINT_LEAF)});
    validator.validateNode(reflect, XmlValidatorFlags::COMPOUND);
    inputs.read(reflect, "color", data.reflectColor);
    inputs.read(reflect, "ior", data.reflectIor);
    inputs.read(reflect, "glossiness", data.reflectGlossiness);
    inputs.read(reflect, "anisotropy", data.anisotropy);
    inputs.read(reflect, "anisoRotation", data.anisoRotation);
    if (XmlReaderNode const* const type = reflect.getChild("bsdfType")) {
        // The template argument selects the enumeration the word is read as, and the message
        // constant goes with it, so the two must be changed together.
        data.bsdfType = readMaterialWord<BsdfLobeType>(validator, *type, BSDF_TYPE_MESSAGE);
    }
    if (XmlReaderNode const* const mode = reflect.getChild("anisotropyOrientationMode")) {
        data.anisotropyOrientationMode = readMaterialWord<NativeMtlData::Reflect::AnisotropyOrientationMode>(
            validator, *mode, ANISOTROPY_ORIENTATION_MESSAGE);
    }
    readNumberOf(reflect, "anisotropyOrientationMappingChannel", data.anisotropyOrientationMappingChannel);
}

// The "refract" element: the refraction's colour, index of refraction, glossiness and glass mode.
void readRefract(XmlValidator& validator, NativeInputs const& inputs, XmlReaderNode const& refract,
                 NativeMtlData& data) {
    // An element with only a "color" is refused, since "ior" and "glossiness" have a minimum count
    // of one as well. To have no refraction settings, a material omits the whole element.
    validator.validateChildren(refract, {Child("color", 1, 1, ANY), Child("ior", 1, 1, ANY),
                                         Child("glossiness", 1, 1, ANY), Child("glassMode", 0, 1, LEAF_NODE)});
    validator.validateNode(refract, XmlValidatorFlags::COMPOUND);
    inputs.read(refract, "color", data.refractColor);
    inputs.read(refract, "ior", data.refractIor);
    inputs.read(refract, "glossiness", data.refractGlossiness);
    if (XmlReaderNode const* const mode = refract.getChild("glassMode")) {
        data.glassMode = readMaterialWord<GlassMode>(validator, *mode, GLASS_MODE_MESSAGE);
    }
}

// The "translucency" element: its colour and level.
void readTranslucency(XmlValidator& validator, NativeInputs const& inputs, XmlReaderNode const& translucency,
                      NativeMtlData& data) {
    // Neither child has a fallback here: a colour without a level, or a level without a colour,
    // does not validate.
    validator.validateChildren(translucency, {Child("color", 1, 1, ANY), Child("level", 1, 1, ANY)});
    validator.validateNode(translucency, XmlValidatorFlags::COMPOUND);
    inputs.read(translucency, "color", data.translucencyColor);
    inputs.read(translucency, "level", data.translucencyLevel);
}

// The "volume" element: the medium behind the surface; a negative emission colour is reported
// through noteNegativeColour(node, colour).
void readVolume(XmlValidator& validator, NativeInputs const& inputs, XmlReaderNode const& volume, NativeMtlData& data,
                auto const& noteNegativeColour) {
    validator.validateChildren(volume,
                               {Child("attenuationDist", 1, 1, FLOAT_LEAF), Child("attenuationColor", 1, 1, ANY),
                                Child("emissionColor", 0, 1, COLOR_LEAF), Child("emissionDist", 0, 1, FLOAT_LEAF),
                                Child("scatteringAlbedo", 0, 1, ANY), Child("meanCosine", 0, 1, FLOAT_LEAF),
                                Child("sssMode", 0, 1, BOOL_LEAF), Child("singleScatteringOnly", 0, 1, BOOL_LEAF)});
    validator.validateNode(volume, XmlValidatorFlags::COMPOUND);
    inputs.read(volume, "attenuationColor", data.attenuationColor);
    readNumberOf(volume, "attenuationDist", data.attenuationDist);
    // Unlike the attenuation colour, this one is a plain value that cannot carry a map. It does
    // not pass through parseMap, so the check for negative channels is made here.
    if (XmlReaderNode const* const color = volume.getChild("emissionColor")) {
        Optional<Rgb> const value = readColorNodeValue(color->getValue());
        // Text that gives no colour leaves the default emission colour as it was.
        if (value) {
            noteNegativeColour(*color, *value);
            data.volumeEmissionColor = *value;
        }
    }
    readNumberOf(volume, "emissionDist", data.volumeEmissionDist);
    inputs.read(volume, "scatteringAlbedo", data.scatteringAlbedo);
    readNumberOf(volume, "meanCosine", data.meanCosine);
    readBoolOf(volume, "sssMode", data.sssMode);
    readBoolOf(volume, "singleScatteringOnly", data.singleScatteringOnly);
}

// The "emission" element: the surface's light, checked as a light's colour is, with its profile
// read beside `library`.
void readEmission(XmlValidator& validator, NativeInputs const& inputs, XmlReaderNode const& emission,
                  XmlParserBase const& library, Io::Abstract::VirtualFileSystem const& files, NodeNaming& naming,
                  NativeMtlData::Emission& light) {
    validator.validateChildren(
        emission, {Child("color", 1, 1, ANY), Child("glossiness", 0, 1, LEAF_NODE), Child("twosided", 0, 1, BOOL_LEAF),
                   Child("shadowcatcherIlluminator", 0, 1, BOOL_LEAF), Child("disableSampling", 0, 1, BOOL_LEAF),
                   Child("ies", 0, 1, ANY), Child("includeExclude", 0, 1, ANY)});
    validator.validateNode(emission, XmlValidatorFlags::COMPOUND);
    inputs.read(emission, "color", light.color);
    // The check needs the colour just read, so it must follow inputs.read. It looks at the
    // constant colour only, not at a map, and an empty string means that no fault was found.
    String const colourFault = LightChecks::colour("emission color", light.color.color);
    if (!colourFault.isEmpty()) {
        validator.fail(*emission.getChild("color"), colourFault);
    }
    if (XmlReaderNode const* const glossiness = emission.getChild("glossiness")) {
        // The validator leaves this value unchecked: a text that is no number gives 0.
        if (!fromStr(glossiness->getValue(), light.glossiness)) {
            light.glossiness = 0.f;
        }
    }
    readBoolOf(emission, "twosided", light.twosided);
    readBoolOf(emission, "shadowcatcherIlluminator", light.shadowcatcherIlluminator);
    readBoolOf(emission, "disableSampling", light.disableSampling);
    if (XmlReaderNode const* const list = emission.getChild("includeExclude")) {
        // The list names scene nodes, so it is resolved through the naming object handed down by
        // the parser.
        light.includeExclude = parseExcludeList(validator, *list, naming);
    }
    if (XmlReaderNode const* const ies = emission.getChild("ies")) {
        // The profile goes into the same emission record as the colour, next to the settings read
        // above.
        readIesProfile(validator, *ies, library, files, light);
    }
}

} // namespace

// Every child is optional, so an element without any gives a material made purely of the defaults
// in NativeMtlData. The returned set is new, with the material in its first slot.
MtlParserXml::ParsedMaterial MtlParserXml::parseNativeMaterial(XmlValidator& validator, XmlReaderNode const& element,
                                                               SharedPtr<UvMapper> const& mapper) {
    validator.validateChildren(element, {Child("diffuse", 0, 1, ANY), Child("reflect", 0, 1, ANY),
                                         Child("refract", 0, 1, ANY), Child("translucency", 0, 1, ANY),
                                         Child("emission", 0, 1, ANY), Child("volume", 0, 1, ANY),
                                         Child("opacity", 0, 1, ANY), Child("alphaMode", 0, 1, LEAF_NODE),
                                         Child("bump", 0, 1, ANY), Child("bgOverride", 0, 1, ANY),
                                         Child("portal", 0, 1, BOOL_LEAF), Child("bsdfFlags", 0, 1, UINT_LEAF)});
    validator.validateNode(element, XmlValidatorFlags::COMPOUND);

    // One reader serves the whole element, so all its inputs start from the same mapper.
    NativeInputs const inputs(*this, validator, mapper);
    NativeMtlData data;
    inputs.read(element, "diffuse", data.diffuse);

    if (XmlReaderNode const* const reflect = element.getChild("reflect")) {
        readReflect(validator, inputs, *reflect, data);
    }

    if (XmlReaderNode const* const refract = element.getChild("refract")) {
        readRefract(validator, inputs, *refract, data);
    }

    if (XmlReaderNode const* const translucency = element.getChild("translucency")) {
        readTranslucency(validator, inputs, *translucency, data);
    }

    if (XmlReaderNode const* const emission = element.getChild("emission")) {
        // mNodeNaming is dereferenced as soon as an "emission" element exists, even one without an
        // "includeExclude" list, so a parser that reads such materials needs a naming object.
        readEmission(validator, inputs, *emission, *this, files(), *mNodeNaming, data.emission);
    }

    if (XmlReaderNode const* const volume = element.getChild("volume")) {
        readVolume(validator, inputs, *volume, data,
                   [this](XmlReaderNode const& node, Rgb const& colour) { noteNegativeColour(node, colour); });
    }

    // The opacity's cost is the growth of the running count across this one read: 12 before and 15
    // after gives 3. No other input may be read between the two samples, and the count must not
    // restart in between, which holds while an outer InputScope is open.
    std::int64_t const beforeOpacity = mExpandedNodes;
    inputs.read(element, "opacity", data.opacity);
    std::int64_t const coverageNodes = mExpandedNodes - beforeOpacity;
    if (XmlReaderNode const* const mode = element.getChild("alphaMode")) {
        data.alphaMode = readMaterialWord<AlphaInteraction>(validator, *mode, ALPHA_MODE_MESSAGE);
    }
    if (XmlReaderNode const* const bump = element.getChild("bump")) {
        // Only the map of the result is kept; a colour written in the "bump" node itself is
        // dropped.
        data.bump = parseMap(validator, *bump, mapper).map;
    }
    if (XmlReaderNode const* const background = element.getChild("bgOverride")) {
        SharedPtr<Abstract::Map> const map = parseMap(validator, *background, mapper).map;
        // The cast also fails for a null pointer, so a "bgOverride" that yields no map is refused
        // with the same message as one whose map has another class.
        if (!dynamicPointerCast<RaySwitcherMap>(map)) {
            validator.fail(*background, "Background override map must of 'Rayswitcher' class");
        }
        data.bgOverride = map;
    }
    readBoolOf(element, "portal", data.portal);
    if (XmlReaderNode const* const flags = element.getChild("bsdfFlags")) {
        // Starts from the default flags. A number that can be read replaces the whole set instead
        // of adding to it; otherwise the defaults remain.
        std::uint32_t bits = data.bsdfFlags.value();
        if (fromStr(flags->getValue(), bits)) {
            data.bsdfFlags = Flags<BsdfFlags>(bits);
        }
    }

    SharedPtr<IMaterialSet> set = makeSharedPtr<IMaterialSet>();
    // This comes last because the material is built from the record as it stands at this moment; a
    // field filled in later would not be part of that call.
    set->materials[0] = data.createMaterial();
    return ParsedMaterial{std::move(set), coverageNodes};
}

} // namespace Tessra
