#include "standalone/maps/UvMapperNode.h"

#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWords.h"

namespace Tessra {

namespace {

constexpr float DEGREES_TO_RADIANS = 0.017453292f;

using F = XmlValidatorFlags;

// Reads the word of the element's child of that name, when present, failing with the message
// followed by the allowed words.
template <typename E>
void readWordChild(XmlValidator const& validator, XmlReaderNode const& element, String const& name, E& value,
                   String const& message) {
    if (XmlReaderNode const* const child = element.getChild(name)) {
        if (!readWord(child->getValue(), value)) {
            validator.fail(*child, message + allowedWords<E>());
        }
    }
}

} // namespace

AutoPtr<UvMapper> parseUvMapper(XmlValidator& validator, XmlReaderNode const& element) {
    validator.validateChildren(element, {
                                            {"mode", 1, 1, F::LEAF | F::STRING},
                                            {"mapChannel", 0, 1, F::LEAF | F::UINT},
                                            {"scale", 0, 1, F::LEAF | F::VECTOR},
                                            {"offset", 0, 1, F::LEAF | F::VECTOR},
                                            {"rotateZ", 0, 1, F::LEAF | F::FLOAT},
                                            {"enviroRotate", 0, 1, F::LEAF | F::FLOAT},
                                            {"enviroMode", 0, 1, F::LEAF | F::STRING},
                                            {"wrapModeU", 0, 1, F::LEAF | F::STRING},
                                            {"wrapModeV", 0, 1, F::LEAF | F::STRING},
                                            {"blur", 0, 1, F::LEAF | F::FLOAT},
                                            {"useRealWorldScale", 0, 1, F::LEAF | F::BOOL},
                                        });
    validator.validateNode(element, F::COMPOUND | F::NO_ATTRIBUTES);

    AutoPtr<UvMapper> mapper = makeAutoPtr<UvMapper>();
    readWordChild(validator, element, "mode", mapper->mode, "Unknown mapping mode. Allowed values are: ");
    readWordChild(validator, element, "wrapModeU", mapper->wrapModeU, "Unknown U wrap mode. Allowed values are: ");
    readWordChild(validator, element, "wrapModeV", mapper->wrapModeV, "Unknown V wrap mode. Allowed values are: ");
    readWordChild(validator, element, "enviroMode", mapper->enviroMode,
                  "Unknown enviro mapping mode. Allowed values are: ");
    readFloatChild(element, "enviroRotate", mapper->enviroRotate);
    mapper->enviroRotate *= DEGREES_TO_RADIANS;
    readFloatChild(element, "blur", mapper->blur);
    readUnsignedChild(element, "mapChannel", mapper->mapChannel);

    Dir offset(0.f, 0.f, 0.f);
    float angle = 0.f;
    Dir scale(1.f, 1.f, 1.f);
    bool realWorldScale = false;
    readFloat3Child(element, "offset", offset);
    readFloatChild(element, "rotateZ", angle);
    readFloat3Child(element, "scale", scale);
    readBoolChild(element, "useRealWorldScale", realWorldScale);
    mapper->tm = UvMapper::computeHostTransform(scale, offset, angle * DEGREES_TO_RADIANS, mapper->wrapModeU,
                                                mapper->wrapModeV, realWorldScale);
    return mapper;
}

} // namespace Tessra
