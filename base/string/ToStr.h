#pragma once

#include "base/string/String.h"

#include <locale>
#include <sstream>
#include <string>

namespace Tessra {

// The value as its wide-stream output operator writes it, in the classic "C" number format
// (decimal point '.', no digit grouping, 6 significant digits for floating point), up to the first
// zero character.
template <typename T>
String toStr(T const& value) {
    std::wostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    return String(stream.str().c_str());
}

// Reads a value of T from the start of the text with its wide-stream input operator (leading white
// space skipped, characters after the value ignored). Returns false when no value could be read;
// `value` then holds what the stream left in it.
template <typename T>
bool fromStr(String const& text, T& value) {
    std::wistringstream stream(std::wstring(text.wideStr(), static_cast<std::size_t>(text.length())));
    stream.imbue(std::locale::classic());
    stream >> value;
    return !stream.fail();
}

} // namespace Tessra
