#pragma once

#include "base/common/Array.h"
#include "base/math/Dir.h"
#include "base/string/String.h"
#include "renderer/settingIds/EnumDefinition.h"
#include "renderer/structs/Rgb.h"

#include <cstdint>

// The readers of the values of map elements. The validator has checked the form of each value
// before; the readers still take any text, never fail, and say below what a malformed text gives.

namespace Tessra {

class XmlReaderNode;

// One decimal number in the "C" format (optional sign, digits with an optional point and fraction,
// optional exponent) after any leading white space; what follows the number is ignored when it
// cannot continue a number ("0.5 abc" and "0.5z" read 0.5). A number followed directly by one of
// the letters a-f, i, n, p or x ("0.5abc", "2e") is no number. Returns true when a number was
// read. A text that does not start with a number sets `value` to 0; an empty or blank text leaves
// it as it was. A number beyond the float range gives the largest float of its sign and false.
bool parseFloat(String const& text, float& value);

// Three numbers one after another by the rules of parseFloat. The first number that cannot be
// read ends the reading, so the components after it keep their values ("2" gives (2, y, z)); a
// fourth number and anything after it is ignored.
void readFloat3(String const& text, float& x, float& y, float& z);
void readFloat3(String const& text, Rgb& value);
void readFloat3(String const& text, Dir& value);

// One integer with an optional sign, by the rules of parseFloat for what may follow it ("2.7"
// reads 2). Beyond the 32-bit range it gives the nearest limit and false.
bool readUnsigned(String const& text, std::int32_t& value);

// "true" (any case) or "1" give true, "false" (any case) or "0" false; any other text leaves the
// value as it was.
void readBool(String const& text, bool& value);

// Every word as 'word', followed by a comma and a blank, the last one too: "'uvw', 'world', ".
String listAllowedValues(Array<String> const& words);

// The words of E's definition list, in list order.
template <typename E>
Array<String> enumWords() {
    int count = 0;
    Detail::forEachEnumDefinitionPair<E>([&count](E, wchar_t const*) { ++count; });
    Array<String> words(count);
    int index = 0;
    Detail::forEachEnumDefinitionPair<E>([&](E, wchar_t const* const word) { words[index++] = String(word); });
    return words;
}

// listAllowedValues of E's words.
template <typename E>
String allowedWords() {
    return listAllowedValues(enumWords<E>());
}

// Looks the whole text up among E's words without regard to the case of A to Z. Returns false and
// leaves `value` as it was when no word matches.
template <typename E>
bool readWord(String const& text, E& value) {
    E const found = Detail::stringToEnum<E>(text);
    if (found == Detail::enumNotFoundValue<E>()) {
        return false;
    }
    value = found;
    return true;
}

// The readers above applied to the value of the element's first child of that name; an absent child
// leaves the value as it was.
void readFloatChild(XmlReaderNode const& element, String const& name, float& value);
void readFloat3Child(XmlReaderNode const& element, String const& name, Rgb& value);
void readFloat3Child(XmlReaderNode const& element, String const& name, Dir& value);
void readBoolChild(XmlReaderNode const& element, String const& name, bool& value);
void readUnsignedChild(XmlReaderNode const& element, String const& name, std::int32_t& value);

} // namespace Tessra
