#pragma once

#include "base/io/FilePath.h"
#include "base/string/String.h"
#include "standalone/parsers/Definitions.h"
#include "standalone/parsers/MtlParserXml.h"
#include "standalone/parsers/NodeNaming.h"

namespace Tessra::Testing {

// A material parser of an in-memory library, for maps that read child maps through it.
struct ParserFixture {
    NodeNaming naming;
    MapDefinitions maps;
    MaterialDefinitions materials;
    MtlParserXml parser{FilePath(String("/library/maps.xml")), nullptr, nullptr, &naming, &maps, &materials,
                        SharedPtr<Io::Abstract::VirtualFileSystem>()};
};

} // namespace Tessra::Testing
