#pragma once

#include "base/common/SharedPtr.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"
#include "base/xml/XmlReaderNode.h"
#include "base/xml/XmlValidator.h"
#include "renderer/materials/NativeMtl.h"
#include "standalone/parsers/Definitions.h"
#include "standalone/parsers/MtlParserXml.h"
#include "standalone/parsers/NodeNaming.h"
#include "tests/renderer/meshFiles/MemoryVfs.h"

#include <gtest/gtest.h>

#include <string>

namespace Tessra::Testing {

// The state one scene's material parsers share (definition tables, node naming, files in memory)
// and a parser on the library "lib/mats.mtl".
class MtlLibraryFixture : public ::testing::Test {
protected:
    static constexpr char const* LIBRARY = "lib/mats.mtl";

    SharedPtr<MtlParserXml> makeParser() {
        return makeSharedPtr<MtlParserXml>(FilePath(String(LIBRARY)), nullptr, nullptr, &naming, &maps, &materials,
                                           SharedPtr<Io::Abstract::VirtualFileSystem>(files));
    }

    void parseLibrary(std::string const& text) { makeParser()->parseLibrary(String::fromUtf8(text.c_str())); }

    // A library defining one material "m" from the element's text.
    void defineMaterial(std::string const& material) {
        parseLibrary("<mtlLib><materialDefinition name='m'>" + material + "</materialDefinition></mtlLib>");
    }

    // The core material of the material "m" defined from the element's text.
    NativeMtl const& nativeMaterial(std::string const& material) {
        defineMaterial(material);
        auto const* const native = dynamic_cast<NativeMtl const*>(materials.at(String("m")).set->materials[0].get());
        if (!native) {
            throw std::runtime_error("not a native material");
        }
        return *native;
    }

    ColorOrMap const& mapDefinition(char const* name) { return maps.at(String(name)).input; }

    MapDefinitions maps;
    MaterialDefinitions materials;
    NodeNaming naming;
    SharedPtr<Io::Testing::MemoryVfs> files = makeSharedPtr<Io::Testing::MemoryVfs>();
};

// A native material with the given children.
inline std::string native(std::string const& children) {
    return "<material class='native'>" + children + "</material>";
}

} // namespace Tessra::Testing
