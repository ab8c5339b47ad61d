#pragma once

namespace Tessra {

class MtlParserXml;

// Reads the whole file the parser was made for and parses it as a material library into the
// parser's definition tables. A file that cannot be opened or read is the parser's fatal problem
// "File does not exist/is not accessible".
void loadMaterialLibrary(MtlParserXml& parser);

} // namespace Tessra
