#pragma once

#include "base/string/String.h"

namespace Tessra {

// The text of a float in an exported scene, a material library or a configuration file: printf's
// "%g" form (six significant digits) when that text reads back as the same float, otherwise the
// "%.9g" form, which always does. Numbers are in the "C" format whatever the process's locale.
// Examples: 1 gives "1", 0.5 "0.5", 2500000 "2.5e+06", 0.00001 "1e-05", 1/3 "0.333333343".
String floatText(float value);

// Appends floatText(value) to `text`.
void appendFloatText(String& text, float value);

} // namespace Tessra
