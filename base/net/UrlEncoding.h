#pragma once

#include "base/common/Array.h"
#include "base/string/String.h"

#include <utility>

namespace Tessra {

// The fields of an HTML form, (name, value), in the order they are sent.
using FormFields = Array<std::pair<String, String>>;

// Percent-encoding of text for addresses: the ASCII letters and digits and "-", ".", "_", "~" pass;
// every other code point is written as its UTF-8 bytes, each as "%" and two lower-case hexadecimal
// digits ("a b" gives "a%20b", U+00E9 gives "%c3%a9"). A code unit that is no Unicode scalar value
// (a surrogate or a value above U+10FFFF) is written as "_". Independent of the locale; reentrant.
String urlEncode(String const& text);

// urlEncode with every space written as "+" instead of "%20", as HTML forms send it (a literal "+"
// stays "%2b").
String postEncode(String const& text);

// The body of a form: postEncode(name) "=" postEncode(value) for each field, joined by "&"; no
// fields give the empty text.
String formBody(FormFields const& fields);

} // namespace Tessra
