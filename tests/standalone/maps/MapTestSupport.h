#pragma once

#include "base/io/FilePath.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "standalone/parsers/Definitions.h"
#include "standalone/parsers/MtlParserXml.h"
#include "standalone/parsers/NodeNaming.h"
#include "tests/support/StubShadeContext.h"

namespace Tessra::Testing {

// A stub shading point whose colorUnMapLinear halves a colour, so its use shows in results.
inline StubShadeContext unMapShowingContext() {
    StubShadeContext context;
    context.linearUnMapScale = 0.5f;
    return context;
}

// A material parser over empty definition tables, for building maps from small XML texts.
class MapBuilder {
public:
    explicit MapBuilder(FilePath const& file = FilePath("lib/maps.mtl"))
        : parser(file, nullptr, nullptr, &naming, &maps, &materials, {}), validator("XML mtl lib", file) {}

    // The colour-or-map node that is the text's top element, read with the default mapping.
    ColorOrMap parse(String const& xml) {
        XmlReaderNode const document(xml);
        return parser.parseMap(validator, *document.getFirstChild(), SharedPtr<UvMapper>());
    }

    NodeNaming naming;
    MapDefinitions maps;
    MaterialDefinitions materials;
    MtlParserXml parser;
    XmlValidator validator;
};

} // namespace Tessra::Testing
