/*
 * Turns one scene file element into a render element and adds it to the context's list. The class
 * attribute, compared without regard to case, decides which reader validates the element and which
 * fields of the data record it fills; the core then creates the element from that record. The
 * readers validate before they convert or dereference, and they rely on the validator's fail call
 * to throw, since the code after it assumes valid values.
 */
#include "base/string/ToStr.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/api/ICore.h"
#include "renderer/renderElements/IRenderElement.h"
#include "renderer/renderElements/RenderElementData.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "renderer/shadingContext/ComponentNames.h"
#include "standalone/maps/SolidMap.h"
#include "standalone/parsers/Context.h"
#include "standalone/parsers/MtlParserXml.h"
#include "standalone/parsers/ScnParserXml.h"

#include <climits>

namespace Tessra {

namespace {

using F = XmlValidatorFlags;
using Child = XmlValidator::AllowedChild;
using Data = RenderElementData;

// Both numbers are positions in COMPONENT_NAMES as returned by componentIndex, so they must be
// kept in step with the order of that table.
constexpr int OPACITY = 4;
constexpr int VOLUMETRIC = 5;

// Classes that take no parameters from the scene file; whatever the element holds is not read.
constexpr wchar_t const* PLAIN_CLASSES[] = {L"Alpha",         L"Shadows",         L"Albedo",   L"NormalsDotProduct",
                                            L"NormalsDiscrepancy", L"PrimitiveCoords", L"Velocity", L"WorldPosition"};

bool isPlainClass(String const& className) {
    for (wchar_t const* const word : PLAIN_CLASSES) {
        if (Detail::equalsIgnoringAsciiCase(className, word)) {
            return true;
        }
    }
    return false;
}

// The index of the word in COMPONENT_NAMES regardless of case, or -1.
int componentIndex(String const& word) {
    for (int i = 0; i < COMPONENT_NAME_COUNT; ++i) {
        if (Detail::equalsIgnoringAsciiCase(word, COMPONENT_NAMES[i].wideStr())) {
            return i;
        }
    }
    return -1;
}

// Does not check the conversion itself; the caller must have validated the element as a float leaf
// first.
float readFloat(XmlReaderNode const& element) {
    float value = 0.f;
    fromStr(element.getValue(), value);
    return value;
}

void readZDepth(XmlValidator& validator, XmlReaderNode const& node, Data& data) {
    validator.validateChildren(node, {Child("minimalT", 1, 1, F::LEAF | F::FLOAT),
                                      Child("maximalT", 1, 1, F::LEAF | F::FLOAT)});
    // The children can be dereferenced without a null test because the validation above demands
    // exactly one of each.
    data.zDepth.minimalT = readFloat(*node.getChild("minimalT"));
    data.zDepth.maximalT = readFloat(*node.getChild("maximalT"));
}

// "emission", or a shading component followed by "Direct" or "Indirect", in any case.
void readComponents(XmlValidator& validator, XmlReaderNode const& node, Data& data) {
    validator.validateChildren(node, {Child("componentName", 1, INT_MAX, F::LEAF | F::STRING)});
    for (XmlReaderNode const& child : node.getAllChildren("componentName")) {
        String const text = child.getValue().getLowerCase();
        // Emission has a single flag, with no direct and indirect variants, so it is handled
        // before the suffixes are looked at.
        if (text == String("emission")) {
            data.components.emission = true;
            continue;
        }
        bool indirect = false;
        String word;
        // Must be tested before "direct", because "indirect" ends with that too:
        // "volumetricIndirect" would otherwise be cut to "volumetricin" and rejected as unknown.
        if (text.endsWith("indirect")) {
            indirect = true;
            word = text.getSubstr(0, text.find("indirect"));
        } else if (text.endsWith("direct")) {
            word = text.getSubstr(0, text.find("direct"));
        } else {
            validator.fail(child, "Unknown render element component: " + text);
        }
        int const index = componentIndex(word);
        // Opacity is a known word but cannot be chosen in this list, so it is refused like an
        // unknown one.
        if (index < 0 || index == OPACITY) {
            validator.fail(child, "Unknown render element component: " + word);
        }
        // Volumetric has two flags of its own; the other components are addressed by index in the
        // direct or indirect array. Naming a component twice just sets its flag again.
        if (index == VOLUMETRIC) {
            (indirect ? data.components.volumetricIndirect : data.components.volumetricDirect) = true;
        } else {
            (indirect ? data.components.indirect : data.components.direct)[index] = true;
        }
    }
}

// The element's value as a component index below `limit`.
int readComponentValue(XmlValidator& validator, XmlReaderNode const& node, int const limit) {
    validator.validateNode(node, F::LEAF | F::STRING);
    String const text = node.getValue();
    int const index = componentIndex(text);
    // The limit is exclusive and lets each caller cut off the tail of the table; a word beyond it
    // gets the same message as an unknown one.
    if (index < 0 || index >= limit) {
        validator.fail(node, "Unknown render element component: " + text);
    }
    return index;
}

void readNormals(XmlValidator& validator, XmlReaderNode const& node, Data& data) {
    validator.validateNode(node, F::LEAF | F::STRING);
    String const text = node.getValue();
    if (Detail::equalsIgnoringAsciiCase(text, L"shading")) {
        data.shadingNormal = true;
    } else if (Detail::equalsIgnoringAsciiCase(text, L"geometry")) {
        data.shadingNormal = false;
    } else {
        validator.fail(node, "Invalid normal render element type specification: '" + text +
                                 "'. Must be either 'shading' or 'geometry'");
    }
}

void readId(XmlValidator& validator, XmlReaderNode const& node, Data& data) {
    validator.validateNode(node, F::LEAF | F::STRING);
    String const text = node.getValue();
    Data::IdType const type = Detail::stringToEnum<Data::IdType>(text);
    // The lookup reports an unknown word through a reserved enum value, which must not reach the
    // data record.
    if (type == Detail::enumNotFoundValue<Data::IdType>()) {
        validator.fail(node, "Invalid id render element type specification: '" + text + "'");
    }
    data.idType = type;
}

} // namespace

void ScnParserXml::parseRenderElement(XmlValidator& validator, XmlReaderNode const& node) {
    Data data;
    if (!node.tryGetAttribute("class", data.typeName)) {
        validator.fail(node, "Invalid class '" + data.typeName + "' of a render element");
    }
    // Both attributes are mandatory whatever the class, and they are checked before the content of
    // the element.
    if (!node.tryGetAttribute("instanceName", data.name)) {
        validator.fail(node, "Render element instanceName not specified for element '" + data.typeName + "'");
    }
    // A reference into the data record, not a copy, so typeName must stay unchanged while the
    // class is being compared.
    String const& className = data.typeName;

    if (Detail::equalsIgnoringAsciiCase(className, L"zDepth")) {
        readZDepth(validator, node, data);
    } else if (Detail::equalsIgnoringAsciiCase(className, L"mapCoords")) {
        validator.validateNode(node, F::LEAF | F::UINT);
        fromStr(node.getValue(), data.mapChannel);
    } else if (Detail::equalsIgnoringAsciiCase(className, L"components")) {
        readComponents(validator, node, data);
    } else if (Detail::equalsIgnoringAsciiCase(className, L"sourceColor")) {
        // A limit of 5 admits indices 0 to 4, so opacity is allowed and volumetric is not.
        data.sourceComponent = std::uint32_t(readComponentValue(validator, node, OPACITY + 1));
    } else if (Detail::equalsIgnoringAsciiCase(className, L"rawComponent")) {
        // A limit of 4 admits indices 0 to 3, which shuts out opacity as well.
        data.rawComponent = std::uint8_t(readComponentValue(validator, node, OPACITY));
    } else if (Detail::equalsIgnoringAsciiCase(className, L"normals")) {
        readNormals(validator, node, data);
    } else if (Detail::equalsIgnoringAsciiCase(className, L"id")) {
        readId(validator, node, data);
    } else if (Detail::equalsIgnoringAsciiCase(className, L"texmap")) {
        // The element itself is parsed as a map definition. The parser is given the scene's own
        // node naming and its map and material definitions, so that it works on the same tables as
        // the rest of the scene.
        MtlParserXml parser(file(), mContext->logger, mContext->settings, &mContext->nodeNaming,
                            &mContext->mapDefinitions, &mContext->materialDefinitions, vfs());
        parser.setContext(mContext);
        ColorOrMap const value = parser.parseMap(validator, node, SharedPtr<UvMapper>());
        // The parser may return a plain color instead of a map; wrapping it in a SolidMap means
        // that the data record holds a map in either case.
        data.map.map = value.map ? value.map : SharedPtr<Abstract::Map>(makeSharedPtr<SolidMap>(value.color));
    } else if (!isPlainClass(className)) {
        // Plain classes skip this branch and go on with only the type name and instance name set,
        // the other fields keeping their defaults.
        validator.fail(node, "Unknown render element class: '" + className + "'");
    }

    // Reached only if no check has thrown, so a rejected element leaves the list as it was.
    // Elements are appended in the order in which they are parsed.
    mContext->renderElements.push(mContext->core->createRenderElement(data));
}

} // namespace Tessra
