#pragma once

#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "standalone/maps/MapReaders.h"

namespace Tessra {

// Reads the element's required child `name`, which the validator has seen, as one of E's words;
// fails through the validator with the words allowed when it is none of them.
template <typename E>
void readModeChild(XmlValidator& validator, XmlReaderNode const& element, String const& name, E& value) {
    XmlReaderNode const& child = *element.getChild(name);
    if (!readWord(child.getValue(), value)) {
        validator.fail(child, L"Unknown mode: '" + child.getValue() + L"'. Allowed values are: " + allowedWords<E>());
    }
}

} // namespace Tessra
