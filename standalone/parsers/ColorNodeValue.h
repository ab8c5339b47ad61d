#pragma once

#include "base/common/Optional.h"
#include "base/string/String.h"
#include "renderer/structs/Rgb.h"

namespace Tessra {

// The constant of a colour-or-map node: three numbers give the colour, a single number the grey of
// that value. Numbers are read as a wide string stream extracts them (leading white space skipped,
// '.' the decimal point, anything after the numbers read ignored). None when neither form can be
// read, the empty text included.
Optional<Rgb> readColorNodeValue(String const& text);

} // namespace Tessra
