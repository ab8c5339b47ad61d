/*
 * Measures how deeply XML elements nest, in a loop without recursion, so that a text can be
 * refused before a recursive parser works on it. checkXmlNesting jumps from one '<' to the next
 * and keeps a depth counter, while the skip helpers carry its position past markup whose content
 * must not be counted. It returns quietly where the parser would give up and throws only for
 * depth. The scans rely on the closing zero of the text to stop.
 */
#include "base/xml/XmlNestingCheck.h"

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "base/xml/WideRapidXml.h"

#include <cwchar>
#include <string>

namespace Tessra::Detail {

namespace {

// The parser's character classes (see WideRapidXml.h).
bool isParserWhitespace(wchar_t const unit) noexcept {
    return rapidxml::internal::lookup_tables<0>::lookup_whitespace[xmlCharClassIndex(unit)] != 0;
}

bool isParserNameUnit(wchar_t const unit) noexcept {
    return rapidxml::internal::lookup_tables<0>::lookup_node_name[xmlCharClassIndex(unit)] != 0;
}

bool isParserAttributeNameUnit(wchar_t const unit) noexcept {
    return rapidxml::internal::lookup_tables<0>::lookup_attribute_name[xmlCharClassIndex(unit)] != 0;
}

wchar_t const* skipWhitespace(wchar_t const* text) noexcept {
    while (isParserWhitespace(*text)) {
        ++text;
    }
    return text;
}

// The zero that ends a shorter text differs from the prefix unit, so the comparison stops there
// and never reads beyond it.
bool startsWith(wchar_t const* text, wchar_t const* prefix) noexcept {
    for (; *prefix; ++text, ++prefix) {
        if (*text != *prefix) {
            return false;
        }
    }
    return true;
}

// The position after the first occurrence of `terminator`, or the end of the text.
wchar_t const* skipPast(wchar_t const* text, wchar_t const* terminator) noexcept {
    for (; *text; ++text) {
        if (startsWith(text, terminator)) {
            return text + std::char_traits<wchar_t>::length(terminator);
        }
    }
    // Without a terminator the position rests on the closing zero, so the next search for '<'
    // finds nothing and the walk ends.
    return text;
}

// After "<!DOCTYPE ": up to the '>' outside the bracketed internal subset.
wchar_t const* skipDoctype(wchar_t const* text) noexcept {
    // In "[<!ENTITY a "b">]>" the '[' gives 1, the inner '>' is passed over, ']' gives 0 and the
    // last '>' ends the scan.
    int brackets = 0;
    for (; *text; ++text) {
        if (*text == L'[') {
            ++brackets;
        } else if (*text == L']' && brackets > 0) {
            --brackets;
        } else if (*text == L'>' && brackets == 0) {
            return text + 1;
        }
    }
    return text;
}

enum class TagEnd { OPEN, EMPTY, MALFORMED };

// After "<": reads a start tag as the parser does (name, then attributes with quoted values, then
// ">" or "/>") and moves `text` past it. MALFORMED is where the parser gives up.
TagEnd skipStartTag(wchar_t const*& text) noexcept {
    wchar_t const* const name = text;
    while (isParserNameUnit(*text)) {
        ++text;
    }
    if (text == name) {
        return TagEnd::MALFORMED;
    }
    text = skipWhitespace(text);
    while (isParserAttributeNameUnit(*text)) {
        while (isParserAttributeNameUnit(*text)) {
            ++text;
        }
        text = skipWhitespace(text);
        if (*text != L'=') {
            return TagEnd::MALFORMED;
        }
        text = skipWhitespace(text + 1);
        wchar_t const quote = *text;
        if (quote != L'"' && quote != L'\'') {
            return TagEnd::MALFORMED;
        }
        // Jumping to the matching quote hides any '<' or '>' inside the value. Without a closing
        // quote `text` becomes null, so a caller must not use it after MALFORMED.
        text = std::wcschr(text + 1, quote);
        if (!text) {
            return TagEnd::MALFORMED;
        }
        text = skipWhitespace(text + 1);
    }
    if (*text == L'>') {
        ++text;
        return TagEnd::OPEN;
    }
    if (*text == L'/' && text[1] == L'>') {
        text += 2;
        return TagEnd::EMPTY;
    }
    return TagEnd::MALFORMED;
}

} // namespace

void checkXmlNesting(wchar_t const* text, int const maxDepth) {
    int depth = 0;
    while ((text = std::wcschr(text, L'<')) != nullptr) {
        ++text;
        if (*text == L'/') {
            if (depth == 0) {
                return; // an end tag without its element: the parser gives up here
            }
            --depth;
            ++text;
        } else if (*text == L'?') {
            text = skipPast(text + 1, L"?>");
        } else if (startsWith(text, L"!--")) {
            text = skipPast(text + 3, L"-->");
        } else if (startsWith(text, L"![CDATA[")) {
            text = skipPast(text + 8, L"]]>");
        } else if (startsWith(text, L"!DOCTYPE") && isParserWhitespace(text[8])) {
            text = skipDoctype(text + 9);
        } else if (*text == L'!') {
            // The general case must come last because it stops at the first '>': on
            // "<!--<a><b>-->" it would stop behind "<a>" and then count "<b>".
            text = skipPast(text + 1, L">");
        } else {
            TagEnd const end = skipStartTag(text);
            if (end == TagEnd::MALFORMED) {
                return;
            }
            // Only an open tag raises the depth. With maxDepth 2, "<a><b></b><c>" stays at 2, but
            // "<a><b><c>" reaches 3 and throws.
            if (end == TagEnd::OPEN && ++depth > maxDepth) {
                throw Exception("The XML text nests elements more than " + toStr(maxDepth) + " levels deep");
            }
        }
    }
}

} // namespace Tessra::Detail
