#pragma once

namespace Tessra::Utils {

// The decimal point and thousands separator of the user's locale ('.' and ',' when the locale
// cannot be made); read once per process.
wchar_t decimalPointCharacter();
wchar_t thousandsSeparatorCharacter();

} // namespace Tessra::Utils
