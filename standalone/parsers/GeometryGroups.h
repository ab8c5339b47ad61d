#pragma once

#include <vector>

namespace Tessra {

class ScnParserXml;
class XmlReaderNode;
class XmlValidator;

// Loads the scene file's "geometryGroup" elements, group i under id i: inline for one group, as
// parallel tasks of the global high-priority scheduler for more. Every group is attempted; when any
// failed, the first failure is thrown once all have finished.
void parseGeometryGroups(ScnParserXml& parser, XmlValidator& validator,
                         std::vector<XmlReaderNode const*> const& groups);

} // namespace Tessra
