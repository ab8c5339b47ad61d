#pragma once

#include "base/common/SharedPtr.h"
#include "base/io/FilePath.h"
#include "base/io/Vfs.h"
#include "standalone/parsers/XmlParserBase.h"

namespace Tessra {

class Context;
class XmlReaderNode;
class XmlValidator;

namespace Abstract {
class Logger;
} // namespace Abstract

// Reads a scene file (".scn") into one render run's Context: configuration files into the settings,
// material libraries into the definition tables, sun, environment, global medium, camera, render
// elements, geometry groups and the render selection into the core's scene. Paths inside the scene
// are paths of the parser's virtual file system.
class ScnParserXml : public XmlParserBase {
public:
    ScnParserXml(FilePath const& file, Abstract::Logger* logger, SharedPtr<Io::Abstract::VirtualFileSystem> const& vfs);

    // The Context's scene, settings, logger and core must be set. The elements are processed kind by
    // kind: confFile, mtlLib, environment, sun, globalMedium, camera, renderElement, geometryGroup,
    // renderSelected, whatever their order in the file. The scene file, its configuration files
    // and material libraries that are files on disk are added to the Context's source files.
    // Throws Exception on the first fatal problem; what was set before it stays set.
    void parse(Context* context);

    // The "camera" element into the scene's camera description; the scene's camera changes only
    // when the whole element was read.
    void parseCamera(XmlValidator& validator, XmlReaderNode const& camera);

    // One "renderElement" element, appended to the Context's render elements.
    void parseRenderElement(XmlValidator& validator, XmlReaderNode const& element);

    // The run being parsed; null before parse.
    Context* context() const noexcept { return mContext; }

private:
    void readConfFile(XmlReaderNode const& element);
    void readMaterialLibrary(XmlReaderNode const& element);
    void readEnvironment(XmlValidator& validator, XmlReaderNode const& element);
    void readSun(XmlValidator& validator, XmlReaderNode const& element);
    void readGlobalMedium(XmlValidator& validator, XmlReaderNode const& element);
    void readRenderSelection(XmlValidator& validator, XmlReaderNode const& element);

    Context* mContext = nullptr;
};

} // namespace Tessra
