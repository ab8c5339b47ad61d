#pragma once

#include "base/string/String.h"

#include <cstddef>

namespace Tessra::Unix {

// Text from the system (UTF-8): valid sequences become their code points; each byte that is not
// part of a valid sequence becomes one code unit U+DC80..U+DCFF, so that any file name the system
// gives can go back to it unchanged through toSystemText. Null gives the empty text.
String fromSystemText(char const* bytes);
String fromSystemText(char const* bytes, std::size_t count);
// The text as UTF-8 for system calls, the escaped bytes of fromSystemText restored. The empty text
// gives the empty array; a code unit that is neither a Unicode scalar value nor an escaped byte
// gives "" (count 1).
String::CharArray<char> toSystemText(String const& text);
// The bytes toSystemText gives for the text, without the closing zero.
int systemTextLength(String const& text);

} // namespace Tessra::Unix
