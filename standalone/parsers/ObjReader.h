#pragma once

#include "base/string/String.h"
#include "standalone/parsers/XmlParserBase.h"

namespace Tessra {

class IGeometryGroup;

// Reads a Wavefront OBJ file (the parser's file, through its file system) into the group:
// vertices, normals, map coordinates and faces, materials chosen by number with "usemtl", and the
// animated face "a" of motion-blurred triangles. Indices of the file are offset by what the group
// already held, so several files can fill one group. Fatal problems throw with the line number
// and the whole line; warnings go to the parser's logger.
void loadObjFile(XmlParserBase& parser, IGeometryGroup* group);

// "Fatal error in "/"Warning in " + parser + " file: '" + path + "' (line N): " + message, a line
// feed and "Whole line: " + line. Throws for a fatal problem; logs a warning otherwise.
void reportObjProblem(XmlParserBase const& parser, bool fatal, String const& message, String const& line,
                      int lineNumber);

} // namespace Tessra
