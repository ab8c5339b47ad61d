#include "base/string/FloatText.h"

#include <bit>
#include <charconv>
#include <cstdint>

namespace Tessra {

namespace {

// "%g" keeps six significant digits; nine always identify a float.
constexpr int SHORT_PRECISION = 6;
constexpr int EXACT_PRECISION = 9;
// Longest "%.9g" text: sign, nine digits, point, "e-45".
constexpr int BUFFER_SIZE = 32;

// Writes the text of `value` into `buffer` and returns its length.
int formatFloat(float const value, char (&buffer)[BUFFER_SIZE]) {
    char* const end = buffer + BUFFER_SIZE;
    std::to_chars_result const shortForm =
        std::to_chars(buffer, end, value, std::chars_format::general, SHORT_PRECISION);
    float readBack = 0.f;
    std::from_chars_result const parsed = std::from_chars(buffer, shortForm.ptr, readBack);
    if (parsed.ec == std::errc() && std::bit_cast<std::uint32_t>(readBack) == std::bit_cast<std::uint32_t>(value)) {
        return int(shortForm.ptr - buffer);
    }
    return int(std::to_chars(buffer, end, value, std::chars_format::general, EXACT_PRECISION).ptr - buffer);
}

} // namespace

String floatText(float const value) {
    String text;
    appendFloatText(text, value);
    return text;
}

void appendFloatText(String& text, float const value) {
    char buffer[BUFFER_SIZE];
    int const length = formatFloat(value, buffer);
    for (int i = 0; i < length; ++i) {
        text += wchar_t(buffer[i]);
    }
}

} // namespace Tessra
