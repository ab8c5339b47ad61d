#include "standalone/parsers/MtlParserXml.h"

#include "base/string/ToStr.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/materials/LayeredMtlData.h"
#include "renderer/materials/ShadowCatcherMtlData.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "renderer/structs/RayType.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/parsers/MaterialWords.h"

namespace Tessra {

namespace {

constexpr int UNLIMITED = 2147483647;

constexpr Flags<XmlValidatorFlags> LEAF_NODE = XmlValidatorFlags::LEAF | XmlValidatorFlags::STRING;
constexpr Flags<XmlValidatorFlags> FLOAT_LEAF = XmlValidatorFlags::LEAF | XmlValidatorFlags::FLOAT;
constexpr Flags<XmlValidatorFlags> BOOL_LEAF = XmlValidatorFlags::LEAF | XmlValidatorFlags::BOOL;

// A material set that shows `material` to every ray type.
SharedPtr<IMaterialSet> singleMaterialSet(SharedPtr<IMaterial> const& material) {
    SharedPtr<IMaterialSet> set = makeSharedPtr<IMaterialSet>();
    set->materials[int(RayType::BASE)] = material;
    return set;
}

} // namespace

SharedPtr<IMaterialSet> MtlParserXml::parseMaterial(XmlValidator& validator, XmlReaderNode const& element) {
    InputScope const scope(*this);
    return parseSubMaterial(validator, &element).set;
}

MtlParserXml::ParsedMaterial MtlParserXml::parseSubMaterial(XmlValidator& validator,
                                                            XmlReaderNode const* const element) {
    if (!element) {
        // No element to point at: the diagnostic names the file instead.
        reportFatal("XML material definition is empty");
    }
    String const name = element->getName();
    if (!Detail::equalsIgnoringAsciiCase(name, L"material")) {
        validator.fail(*element, "expected 'material' element, got: '" + name + "'");
    }
    String materialClass;
    if (!element->tryGetAttribute("class", materialClass)) {
        validator.fail(*element, "XML material definition is missing a class");
    }
    // One mapper for every map of this element that brings none of its own.
    SharedPtr<UvMapper> const mapper = makeSharedPtr<UvMapper>();

    if (Detail::equalsIgnoringAsciiCase(materialClass, L"reference")) {
        return parseReferenceMaterial(validator, *element);
    }
    // Every other class is one more material, shaded with its inputs and sub-materials.
    countExpanded(validator, *element, 1, String());
    if (Detail::equalsIgnoringAsciiCase(materialClass, L"native")) {
        return parseNativeMaterial(validator, *element, mapper);
    }
    if (Detail::equalsIgnoringAsciiCase(materialClass, L"Rayswitcher")) {
        return parseRaySwitcherMaterial(validator, *element);
    }
    if (Detail::equalsIgnoringAsciiCase(materialClass, L"Layered")) {
        return parseLayeredMaterial(validator, *element, mapper);
    }
    if (Detail::equalsIgnoringAsciiCase(materialClass, L"ShadowCatcher")) {
        return parseShadowCatcherMaterial(validator, *element, mapper);
    }
    validator.fail(*element, "Unrecognized material class '" + materialClass + "'");
}

MtlParserXml::ParsedMaterial MtlParserXml::parseReferenceMaterial(XmlValidator& validator,
                                                                  XmlReaderNode const& element) {
    validator.validateNode(element, LEAF_NODE);
    String name = element.getValue();
    name.toIdentifier();
    auto const found = mMaterialDefinitions->find(name);
    if (found == mMaterialDefinitions->end() || !found->second.set) {
        validator.fail(element, "Reference to undefined material: '" + name + "'");
    }
    MaterialDefinition const& definition = found->second;
    countExpanded(validator, element, definition.expandedNodes, "the reference to '" + name + "'");
    // A copy of the set that shares the definition's materials.
    return ParsedMaterial{makeSharedPtr<IMaterialSet>(*definition.set), definition.coverageNodes};
}

MtlParserXml::ParsedMaterial MtlParserXml::parseRaySwitcherMaterial(XmlValidator& validator,
                                                                    XmlReaderNode const& element) {
    validator.validateChildren(element, {{"normal", 0, 1, {}}, {"direct", 0, 1, {}}, {"reflect", 0, 1, {}},
                                         {"refract", 0, 1, {}}});
    validator.validateNode(element, XmlValidatorFlags::COMPOUND);
    struct Slot {
        char const* child;
        RayType type;
    };
    constexpr Slot SLOTS[] = {{"normal", RayType::BASE},
                              {"direct", RayType::DIRECT},
                              {"reflect", RayType::REFLECT},
                              {"refract", RayType::REFRACT}};
    ParsedMaterial parsed{makeSharedPtr<IMaterialSet>(), 0};
    IMaterialSet& set = *parsed.set;
    for (Slot const& slot : SLOTS) {
        int const index = int(slot.type);
        if (XmlReaderNode const* const child = element.getChild(slot.child)) {
            ParsedMaterial const material = parseSubMaterial(validator, child->getChild("material"));
            set.materials[index] = material.set->materials[0];
            if (slot.type == RayType::BASE) {
                parsed.coverageNodes = material.coverageNodes;
            }
        } else {
            set.visible[index] = false;
        }
    }
    return parsed;
}

// What a layered material evaluates at a shading point beyond its entries as they were read (the
// base, then each layer with its weight, each counted once):
//   - its scattering evaluates each entry's coverage (its opacity) for the entry's share;
//   - each weight is evaluated again by the custom shading and, where the material composes them
//     (some entry is not opaque, or emits), by the opacity and by the emission;
//   - a composed opacity evaluates each entry's coverage once more; it is the material's own
//     coverage (each weight and each entry's coverage).
// A layered entry's coverage is again its entries', so the count grows with the nesting as the
// evaluation does.
MtlParserXml::ParsedMaterial MtlParserXml::parseLayeredMaterial(XmlValidator& validator, XmlReaderNode const& element,
                                                                SharedPtr<UvMapper> const& mapper) {
    validator.validateChildren(element, {{"base", 1, 1, {}}, {"layer", 1, UNLIMITED, {}}});
    validator.validateNode(element, XmlValidatorFlags::COMPOUND);
    // Step 1: the entries, each with what its weight and its coverage evaluate.
    LayeredMtlData data;
    ParsedMaterial const base = parseSubMaterial(validator, element.getChild("base")->getChild("material"));
    data.base = base.set->materials[0];
    std::int64_t weightNodes = 0;
    std::int64_t coverageNodes = base.coverageNodes;
    for (XmlReaderNode const& layer : element.getAllChildren("layer")) {
        validator.validateChildren(layer, {{"material", 1, 1, {}}, {"weight", 1, 1, {}}});
        validator.validateNode(layer, XmlValidatorFlags::NO_ATTRIBUTES | XmlValidatorFlags::COMPOUND);
        LayeredMtlData::Layer entry;
        ParsedMaterial const material = parseSubMaterial(validator, layer.getChild("material"));
        entry.material = material.set->materials[0];
        coverageNodes += material.coverageNodes;
        std::int64_t const before = mExpandedNodes;
        entry.amount = parseMap(validator, *layer.getChild("weight"), mapper);
        weightNodes += mExpandedNodes - before;
        data.layers.push(std::move(entry));
    }
    SharedPtr<IMaterial> const made = data.createMaterial();

    // Step 2: what the material evaluates of its entries again, by the compositions it made.
    Abstract::Material const& layered = dynamic_cast<Abstract::Material const&>(*made);
    std::int64_t const composesOpacity = layered.opacity.map ? 1 : 0;
    std::int64_t const composesEmission = layered.emission.color.map ? 1 : 0;
    countExpanded(validator, element,
                  (1 + composesOpacity) * coverageNodes + (1 + composesOpacity + composesEmission) * weightNodes,
                  "a Layered material, which evaluates its layers' coverage and weights again");
    return ParsedMaterial{singleMaterialSet(made), composesOpacity * (weightNodes + coverageNodes)};
}

MtlParserXml::ParsedMaterial MtlParserXml::parseShadowCatcherMaterial(XmlValidator& validator,
                                                                      XmlReaderNode const& element,
                                                                      SharedPtr<UvMapper> const& mapper) {
    validator.validateChildren(element, {{"reflect", 0, 1, {}},
                                         {"shadingMode", 1, 1, LEAF_NODE},
                                         {"projectionMode", 0, 1, LEAF_NODE},
                                         {"projectAllMaps", 0, 1, BOOL_LEAF},
                                         {"emission", 1, 1, {}},
                                         {"shadowAmount", 0, 1, FLOAT_LEAF},
                                         {"bump", 0, 1, {}},
                                         {"offscreenOverride", 0, 1, {}}});
    validator.validateNode(element, XmlValidatorFlags::COMPOUND);

    ShadowCatcherMtlData data;
    // Where a shadow catcher of a material library starts from the core's description.
    data.projectAllMaps = true;
    data.shadowAmount = 1.f;
    data.reflectIor = ColorOrMap(Rgb(1.f));
    data.reflectGlossiness = ColorOrMap(Rgb(1.f));

    data.shadingMode = readMaterialWord<ShadowCatcherMtlData::ShadingMode>(
        validator, *element.getChild("shadingMode"), SHADING_MODE_MESSAGE);
    if (XmlReaderNode const* const projection = element.getChild("projectionMode")) {
        data.projectionMode =
            readMaterialWord<ShadowCatcherMtlData::ProjectMode>(validator, *projection, PROJECTION_MODE_MESSAGE);
    }
    if (XmlReaderNode const* const amount = element.getChild("shadowAmount")) {
        fromStr(amount->getValue(), data.shadowAmount);
    }
    if (XmlReaderNode const* const projectAll = element.getChild("projectAllMaps")) {
        readBool(projectAll->getValue(), data.projectAllMaps);
    }
    data.selfIllumination = parseMap(validator, *element.getChild("emission"), mapper);
    if (XmlReaderNode const* const bump = element.getChild("bump")) {
        data.bump = parseMap(validator, *bump, mapper).map;
    }
    if (XmlReaderNode const* const offscreen = element.getChild("offscreenOverride")) {
        data.offscreenColor = parseMap(validator, *offscreen, mapper);
        data.offscreenOverride = true;
    }
    if (XmlReaderNode const* const reflect = element.getChild("reflect")) {
        validator.validateChildren(*reflect, {{"color", 1, 1, {}}, {"ior", 1, 1, {}}, {"glossiness", 1, 1, {}}});
        validator.validateNode(*reflect, XmlValidatorFlags::COMPOUND);
        data.reflectColor = parseMap(validator, *reflect->getChild("color"), mapper);
        data.reflectIor = parseMap(validator, *reflect->getChild("ior"), mapper);
        data.reflectGlossiness = parseMap(validator, *reflect->getChild("glossiness"), mapper);
    }
    // A shadow catcher is opaque.
    return ParsedMaterial{singleMaterialSet(data.createMaterial()), 0};
}

} // namespace Tessra
