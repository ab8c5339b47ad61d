/*
 * Passes the text from readFile straight to parseLibrary on the same parser.
 */
#include "standalone/parsers/MaterialLibrary.h"

#include "standalone/parsers/MtlParserXml.h"

namespace Tessra {

void loadMaterialLibrary(MtlParserXml& parser) {
    parser.parseLibrary(parser.readFile());
}

} // namespace Tessra
