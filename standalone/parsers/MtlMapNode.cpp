/*
 * Turns a material input element into a constant colour, a map, or a map paired with a colour.
 * parseMap reads the element's own number text, settles which UV mapper applies, and then
 * dispatches on the class of the "map" child. Most classes go through a table of factories, whose
 * map constructors may receive the parser to read their child maps, so nested inputs recurse.
 * References resolve against the definitions table and add the size of what they refer to to the
 * node count.
 */
#include "standalone/parsers/MtlParserXml.h"

#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/materials/maps/RaySwitcherMap.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "standalone/maps/AoMap.h"
#include "standalone/maps/ChannelMap.h"
#include "standalone/maps/CheckerMap.h"
#include "standalone/maps/CurveMap.h"
#include "standalone/maps/DataMap.h"
#include "standalone/maps/FalloffMap.h"
#include "standalone/maps/FresnelMap.h"
#include "standalone/maps/FrontBackMap.h"
#include "standalone/maps/GradientMap.h"
#include "standalone/maps/InterpolationMap.h"
#include "standalone/maps/MixMap.h"
#include "standalone/maps/NoiseMap.h"
#include "standalone/maps/NormalMap.h"
#include "standalone/maps/RoundEdgesMap.h"
#include "standalone/maps/SelectMap.h"
#include "standalone/maps/SkyMap.h"
#include "standalone/maps/TextureMap.h"
#include "standalone/maps/ToneMap.h"
#include "standalone/maps/UvMapperNode.h"
#include "standalone/maps/WireMap.h"
#include "standalone/parsers/ColorNodeValue.h"
#include "standalone/parsers/NodeNaming.h"

namespace Tessra {

namespace {

using MapFactory = SharedPtr<Abstract::Map> (*)(MtlParserXml& parser, XmlValidator& validator,
                                                XmlReaderNode const& map, SharedPtr<UvMapper>& mapper);

// A map class whose constructor reads its element, its child maps through the parser and the mapper
// in force.
template <typename M>
SharedPtr<Abstract::Map> makeParsedMap(MtlParserXml& parser, XmlValidator& validator, XmlReaderNode const& map,
                                       SharedPtr<UvMapper>& mapper) {
    return makeSharedPtr<M>(validator, map, parser, mapper);
}

// A map class that reads only its element and the mapper.
template <typename M>
SharedPtr<Abstract::Map> makeMappedMap(MtlParserXml&, XmlValidator& validator, XmlReaderNode const& map,
                                       SharedPtr<UvMapper>& mapper) {
    return makeSharedPtr<M>(validator, map, mapper);
}

// A map class that reads only its element.
template <typename M>
SharedPtr<Abstract::Map> makePlainMap(MtlParserXml&, XmlValidator& validator, XmlReaderNode const& map,
                                      SharedPtr<UvMapper>&) {
    return makeSharedPtr<M>(validator, map);
}

SharedPtr<Abstract::Map> makeTextureMap(MtlParserXml& parser, XmlValidator& validator, XmlReaderNode const& map,
                                        SharedPtr<UvMapper>& mapper) {
    return makeSharedPtr<TextureMap>(validator, map, FilePath(parser.file().parentDirectory()), mapper, parser);
}

// Dereferences nodeNaming(), so the parser must have one by the time an "ao" map is read.
SharedPtr<Abstract::Map> makeAoMap(MtlParserXml& parser, XmlValidator& validator, XmlReaderNode const& map,
                                   SharedPtr<UvMapper>& mapper) {
    return makeSharedPtr<AoMap>(validator, map, parser, mapper, *parser.nodeNaming());
}

// Pairs a class word, compared without regard to ASCII case, with its factory. The common factory
// signature lets constructors with different parameters share one table.
struct MapClass {
    wchar_t const* word;
    MapFactory create;
};

// The classes built by their constructors. "reference", "solid" and "raySwitcher" are built by the
// parser itself.
constexpr MapClass MAP_CLASSES[] = {
    {L"texture", makeTextureMap},
    {L"toneMap", makeParsedMap<ToneMap>},
    {L"curve", makeParsedMap<CurveMap>},
    {L"interpolation", makeParsedMap<InterpolationMap>},
    {L"mix", makeParsedMap<MixMap>},
    {L"select", makeParsedMap<SelectMap>},
    {L"frontBack", makeParsedMap<FrontBackMap>},
    {L"fresnel", makeParsedMap<FresnelMap>},
    {L"channel", makeParsedMap<ChannelMap>},
    {L"data", makeMappedMap<DataMap>},
    {L"gradient", makeMappedMap<GradientMap>},
    {L"falloff", makePlainMap<FalloffMap>},
    {L"roundEdges", makeParsedMap<RoundEdgesMap>},
    {L"ao", makeAoMap},
    {L"sky", makePlainMap<SkyMap>},
    {L"noise", makeMappedMap<NoiseMap>},
    {L"wire", makeParsedMap<WireMap>},
    {L"checker", makeMappedMap<CheckerMap>},
    {L"normal", makeParsedMap<NormalMap>},
};

// For the two classes whose whole content is read as text, "reference" and "solid".
constexpr Flags<XmlValidatorFlags> LEAF_NODE = XmlValidatorFlags::LEAF | XmlValidatorFlags::STRING;

} // namespace

// `inherited` is the mapper of the enclosing element; it applies unless the map brings its own
// "uvMap". The function ends in a call to fail without a return, so it relies on fail never
// returning.
ColorOrMap MtlParserXml::parseMap(XmlValidator& validator, XmlReaderNode const& node,
                                  SharedPtr<UvMapper> const& inherited) {
    // Lives until this call returns, so it also spans the nested parseMap calls made while child
    // maps are built.
    InputScope const scope(*this);
    validator.validateChildren(node, {{"map", 0, 1, {}}});
    String const text = node.getValue();
    Optional<Rgb> const value = readColorNodeValue(text);
    // Text that is not a number fails at once, but empty text is allowed for now, since a "map"
    // child may supply the input.
    if (!value && !text.isEmpty()) {
        validator.fail(node, "Node can only have single or three floats in it");
    }
    // A map without a number beside it is paired with black.
    Rgb const color = value ? *value : Rgb(0.f);
    noteNegativeColour(node, color);

    XmlReaderNode const* const map = node.getChild("map");
    if (!map) {
        // Neither a number nor a map leaves nothing to use; a number alone is a complete constant
        // input.
        if (!value) {
            validator.fail(node, "Empty color/map node");
        }
        return ColorOrMap(color);
    }
    String mapClass;
    if (!map->tryGetAttribute("class", mapClass)) {
        validator.fail(*map, "XML map definition is missing a class");
    }
    // A local copy, so a "uvMap" here changes the mapper for this map and the inputs below it, but
    // not for its siblings.
    SharedPtr<UvMapper> mapper = inherited;
    if (XmlReaderNode const* const uvMap = map->getChild("uvMap")) {
        mapper = SharedPtr<UvMapper>(parseUvMapper(validator, *uvMap));
    }

    if (Detail::equalsIgnoringAsciiCase(mapClass, L"reference")) {
        validator.validateNode(*map, LEAF_NODE);
        String name = map->getValue();
        // The name is normalised before the lookup, so the table's keys must have the same form.
        // Only definitions already in the table can be found.
        name.toIdentifier();
        auto const found = mMapDefinitions->find(name);
        if (found == mMapDefinitions->end()) {
            validator.fail(*map, "Reference to undefined map: '" + name + "'");
        }
        MapDefinition const& definition = found->second;
        // The map is shared, yet its full size is counted at each use: a definition of 5 nodes
        // referenced three times adds 15.
        countExpanded(validator, *map, definition.expandedNodes, "the reference to '" + name + "'");
        // A definition that is only a colour replaces this node's colour. One with a map lends
        // just the map, and this node's own colour goes with it, not the definition's.
        if (!definition.input.map) {
            return definition.input;
        }
        return ColorOrMap(definition.input.map, color);
    }
    // Returns a plain colour before the count below, so a solid adds no node. Its value replaces
    // any number written beside the map.
    if (Detail::equalsIgnoringAsciiCase(mapClass, L"solid")) {
        validator.validateNode(*map, LEAF_NODE);
        Optional<Rgb> const solid = readColorNodeValue(map->getValue());
        if (!solid) {
            validator.fail(*map, "Invalid 'Solid' color declaration - must have value of either RGB or float");
        }
        noteNegativeColour(node, *solid);
        return ColorOrMap(*solid);
    }
    // Every other class is one more map, evaluated with its inputs.
    countExpanded(validator, *map, 1, String());
    if (Detail::equalsIgnoringAsciiCase(mapClass, L"raySwitcher")) {
        return ColorOrMap(parseRaySwitcherMap(validator, *map, mapper), color);
    }
    // Names are unique in the table, so the order of the entries does not affect which class is
    // built.
    for (MapClass const& entry : MAP_CLASSES) {
        if (Detail::equalsIgnoringAsciiCase(mapClass, entry.word)) {
            return ColorOrMap(entry.create(*this, validator, *map, mapper), color);
        }
    }
    validator.fail(*map, "Unrecognized map class '" + mapClass + "'");
}

// Builds a map that can take a different input per ray type. "base" is required, which is why its
// child is dereferenced unchecked after the validation. Each input goes through parseMap and may
// itself be a colour, a reference or another switcher.
SharedPtr<Abstract::Map> MtlParserXml::parseRaySwitcherMap(XmlValidator& validator, XmlReaderNode const& map,
                                                           SharedPtr<UvMapper> const& mapper) {
    validator.validateChildren(map, {{"base", 1, 1, {}}, {"reflect", 0, 1, {}}, {"refract", 0, 1, {}},
                                     {"direct", 0, 1, {}}});
    validator.validateNode(map, XmlValidatorFlags::COMPOUND);
    SharedPtr<RaySwitcherMap> const switcher =
        makeSharedPtr<RaySwitcherMap>(parseMap(validator, *map.getChild("base"), mapper));
    struct Override {
        char const* child;
        RayType type;
    };
    constexpr Override OVERRIDES[] = {
        {"reflect", RayType::REFLECT}, {"refract", RayType::REFRACT}, {"direct", RayType::DIRECT}};
    // An absent child adds no override. All inputs receive the same mapper, so a "uvMap" on the
    // switcher reaches every one that has none of its own.
    for (Override const& entry : OVERRIDES) {
        if (XmlReaderNode const* const input = map.getChild(entry.child)) {
            switcher->addOverride(parseMap(validator, *input, mapper), entry.type);
        }
    }
    return switcher;
}

} // namespace Tessra
