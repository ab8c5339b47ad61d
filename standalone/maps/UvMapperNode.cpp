/*
 * Converts between a "uvMap" element and a UvMapper in both directions. Reading starts from a new
 * mapper, stores the written values in its `host` record with angles in degrees, and derives tm
 * and enviroRotate from them. Writing takes the scale, offset and angles from that record and
 * never looks at the derived values, so it is faithful only for a mapper that passes isWritable.
 * The writer leaves out what equals a new mapper's value, which works because the reader leaves
 * the default in place for an absent child.
 */
#include "standalone/maps/UvMapperNode.h"

#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/exportText/ExportText.h"
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWords.h"
#include "standalone/maps/SameBits.h"

namespace Tessra {

namespace {

constexpr float DEGREES_TO_RADIANS = 0.017453292f;

using F = XmlValidatorFlags;

// Reads the word of the element's child of that name, when present, failing with the message
// followed by the allowed words.
template <typename E>
void readWordChild(XmlValidator const& validator, XmlReaderNode const& element, String const& name, E& value,
                   String const& message) {
    // An absent child leaves `value` as the caller set it, so the default of the new mapper
    // stands.
    if (XmlReaderNode const* const child = element.getChild(name)) {
        if (!readWord(child->getValue(), value)) {
            validator.fail(*child, message + allowedWords<E>());
        }
    }
}

// By value: a zero equals a negative zero. The transform made from a record holds negative zeros
// where the identity of a new mapper holds zeros.
bool sameTransform(AffineTm const& a, AffineTm const& b) noexcept {
    // A NaN entry is not equal even to itself, so a transform that holds one matches nothing, not
    // even its own copy.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            if (!(a[row][column] == b[row][column])) {
                return false;
            }
        }
    }
    return true;
}

// The transform parseUvMapper derives from the recorded values.
AffineTm hostTransform(UvMapper const& mapper) {
    // The wrap modes take part in the transform as well, so they must be final before this is
    // called. The rotation is recorded in degrees and converted here: 90 becomes about 1.5708.
    UvMapper::HostParameters const& host = mapper.host;
    return UvMapper::computeHostTransform(host.scale, host.offset, host.rotateZ * DEGREES_TO_RADIANS, mapper.wrapModeU,
                                          mapper.wrapModeV, host.useRealWorldScale);
}

template <typename E>
void writeWord(XmlWriterNode& element, char const* const name, E const value) {
    element.addChild(name, Detail::enumToString(value));
}

} // namespace

AutoPtr<UvMapper> parseUvMapper(XmlValidator& validator, XmlReaderNode const& element) {
    // Each row allows at most one child of its name, so the lookups by name below cannot pass over
    // a second one.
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
    UvMapper::HostParameters& host = mapper->host;
    readFloatChild(element, "enviroRotate", host.enviroRotate);
    // isWritable repeats this product and compares the results bit for bit. If the formula changes
    // in one place only, mappers read from a file stop being writable.
    mapper->enviroRotate = host.enviroRotate * DEGREES_TO_RADIANS;
    readFloatChild(element, "blur", mapper->blur);
    readUnsignedChild(element, "mapChannel", mapper->mapChannel);

    readFloat3Child(element, "offset", host.offset);
    readFloatChild(element, "rotateZ", host.rotateZ);
    readFloat3Child(element, "scale", host.scale);
    readBoolChild(element, "useRealWorldScale", host.useRealWorldScale);
    // Must stay last: it uses the scale, offset, rotation, wrap modes and real-world flag read
    // above. A value changed after this step would leave tm out of step with the record, and
    // isWritable would refuse the mapper.
    mapper->tm = hostTransform(*mapper);
    return mapper;
}

bool isDefaultMapper(UvMapper const& mapper) {
    // Comparing with a freshly made mapper, not with constants, keeps this test in line with the
    // defaults that parseUvMapper starts from.
    UvMapper const defaults;
    UvMapper::HostParameters const& host = mapper.host;
    return mapper.mode == defaults.mode && mapper.mapChannel == defaults.mapChannel &&
           sameBits(host.scale, defaults.host.scale) && sameBits(host.offset, defaults.host.offset) &&
           sameBits(host.rotateZ, defaults.host.rotateZ) && sameBits(host.enviroRotate, defaults.host.enviroRotate) &&
           mapper.enviroMode == defaults.enviroMode && mapper.wrapModeU == defaults.wrapModeU &&
           mapper.wrapModeV == defaults.wrapModeV && sameBits(mapper.blur, defaults.blur) &&
           host.useRealWorldScale == defaults.host.useRealWorldScale && sameTransform(mapper.tm, defaults.tm) &&
           mapper.enviroRotate == defaults.enviroRotate;
}

bool isWritable(UvMapper const& mapper) {
    // A default mapper passes without deriving a transform. For any other, enviroRotate is
    // compared by its bits, stricter than the comparison by value in isDefaultMapper.
    return isDefaultMapper(mapper) || (sameTransform(mapper.tm, hostTransform(mapper)) &&
                                       sameBits(mapper.enviroRotate, mapper.host.enviroRotate * DEGREES_TO_RADIANS));
}

void writeUvMapper(UvMapper const& mapper, XmlWriterNode& element) {
    UvMapper const defaults;
    UvMapper::HostParameters const& host = mapper.host;
    // Written even when it is the default, because the reader's table requires exactly one "mode".
    writeWord(element, "mode", mapper.mode);
    if (mapper.mapChannel != defaults.mapChannel) {
        element.addChild("mapChannel", exportText(mapper.mapChannel));
    }
    // The bit comparison also tells a negative zero from a zero, so where the default is 0 a
    // recorded -0 is written out, not dropped.
    if (!sameBits(host.scale, defaults.host.scale)) {
        element.addChild("scale", exportText(host.scale));
    }
    if (!sameBits(host.offset, defaults.host.offset)) {
        element.addChild("offset", exportText(host.offset));
    }
    if (!sameBits(host.rotateZ, defaults.host.rotateZ)) {
        element.addChild("rotateZ", exportText(host.rotateZ));
    }
    // Takes the recorded degrees, not the radians in mapper.enviroRotate: converting back would
    // round and could change the value on the next read.
    if (!sameBits(host.enviroRotate, defaults.host.enviroRotate)) {
        element.addChild("enviroRotate", exportText(host.enviroRotate));
    }
    if (mapper.enviroMode != defaults.enviroMode) {
        writeWord(element, "enviroMode", mapper.enviroMode);
    }
    if (mapper.wrapModeU != defaults.wrapModeU) {
        writeWord(element, "wrapModeU", mapper.wrapModeU);
    }
    if (mapper.wrapModeV != defaults.wrapModeV) {
        writeWord(element, "wrapModeV", mapper.wrapModeV);
    }
    if (!sameBits(mapper.blur, defaults.blur)) {
        element.addChild("blur", exportText(mapper.blur));
    }
    if (host.useRealWorldScale != defaults.host.useRealWorldScale) {
        element.addChild("useRealWorldScale", exportText(host.useRealWorldScale));
    }
}

} // namespace Tessra
