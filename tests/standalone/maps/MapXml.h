#pragma once

#include "base/io/FilePath.h"
#include "base/string/String.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"

namespace Tessra::Testing {

// A "map" element parsed from text, with the validator of a material library to build it with.
class MapXml {
public:
    explicit MapXml(char const* text) : mDocument(String(text)) {}

    XmlReaderNode const& map() const { return *mDocument.getFirstChild(); }

    XmlValidator validator{String("XML mtl lib"), FilePath(String("/library/maps.xml"))};

private:
    XmlReaderNode mDocument;
};

} // namespace Tessra::Testing
