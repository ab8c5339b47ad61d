#pragma once

#include "base/common/AutoPtr.h"
#include "renderer/shaders/UvMapper.h"

namespace Tessra {

class XmlReaderNode;
class XmlValidator;
class XmlWriterNode;

// Builds the mapper of a "uvMap" element: "mode" (required), "mapChannel", "scale", "offset",
// "rotateZ" and "enviroRotate" (degrees), "enviroMode", "wrapModeU", "wrapModeV", "blur" and
// "useRealWorldScale". What is absent keeps the default of a new UvMapper. The values that tm and
// enviroRotate are derived from stay in the mapper's `host` record. A malformed element or a word
// outside its list throws the validator's exception.
AutoPtr<UvMapper> parseUvMapper(XmlValidator& validator, XmlReaderNode const& element);

// Whether the mapper is the one a library gives a definition without "uvMap": every field and
// every recorded value is a new UvMapper's, bit for bit, except that the derived tm and
// enviroRotate are compared by value (the transform derived from a "uvMap" that says nothing but
// "uvw" holds a negative zero where the identity holds a zero).
bool isDefaultMapper(UvMapper const& mapper);

// Whether writeUvMapper can describe the mapper: its tm (by value) and enviroRotate are what
// parseUvMapper derives from its `host` record. A mapper filled by hand may not be.
bool isWritable(UvMapper const& mapper);

// Writes the children of a "uvMap" element that parseUvMapper reads back to the same mapper, in
// the element's table order: "mode" always, the others when they differ from the default. The
// mapper must be writable.
void writeUvMapper(UvMapper const& mapper, XmlWriterNode& element);

} // namespace Tessra
