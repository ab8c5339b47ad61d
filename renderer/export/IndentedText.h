#pragma once

#include "base/string/String.h"
#include "base/xml/XmlWriterNode.h"

namespace Tessra {

// An element of an exported scene printed indented, ending in exactly one line feed (the printer
// ends its text with an empty line).
inline String indentedText(XmlWriterNode const& element) {
    String text = element.toString(true);
    int end = text.length();
    while (end > 1 && text[end - 1] == L'\n' && text[end - 2] == L'\n') {
        --end;
    }
    return end == text.length() ? text : text.getSubstr(0, end);
}

} // namespace Tessra
