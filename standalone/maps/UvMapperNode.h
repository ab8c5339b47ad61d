#pragma once

#include "base/common/AutoPtr.h"
#include "renderer/misc/UvMapper.h"

namespace Tessra {

class XmlReaderNode;
class XmlValidator;

// Builds the mapper of a "uvMap" element: "mode" (required), "mapChannel", "scale", "offset",
// "rotateZ" and "enviroRotate" (degrees), "enviroMode", "wrapModeU", "wrapModeV", "blur" and
// "useRealWorldScale". What is absent keeps the default of a new UvMapper. A malformed element or a
// word outside its list throws the validator's exception.
AutoPtr<UvMapper> parseUvMapper(XmlValidator& validator, XmlReaderNode const& element);

} // namespace Tessra
