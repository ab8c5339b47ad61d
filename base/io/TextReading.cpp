/*
 * Turns the raw units gathered by the readLine and readSpan templates into String objects, for
 * lines and spans in each encoding. One helper joins reading to decoding, so the end of the data
 * stays distinct from an empty line.
 */
#include "base/io/TextReading.h"

namespace Tessra::Io {

namespace {

template <typename T, typename Decoder>
Optional<String> decoded(Optional<TextUnits<T>> units, Decoder const decode) {
    // A blank line arrives as a stack of zero units, not as nothing, and so decodes to an empty
    // String.
    if (!units) {
        return {};
    }
    return decode(*units);
}

} // namespace

String decodeAscii(TextUnits<char>& units) {
    units.push('\0');
    return String(units.data());
}

String decodeUtf8(TextUnits<char>& units) {
    units.push('\0');
    return String::fromUtf8(units.data());
}

String decodeUtf16(TextUnits<char16_t>& units) {
    units.push(u'\0');
    return String::fromUtf16(units.data());
}

Optional<String> readLineAscii(BinaryInputStream& stream, char const delimiter, ReadCharFlags const flags) {
    return decoded(readLine<char>(stream, delimiter, flags), decodeAscii);
}

Optional<String> readLineUtf8(BinaryInputStream& stream, char const delimiter, ReadCharFlags const flags) {
    return decoded(readLine<char>(stream, delimiter, flags), decodeUtf8);
}

// The delimiter is compared after any byte swap, so it is given in host order: big-endian bytes 00
// 0A load as 0x0A00, become 0x000A and match u'\n'.
Optional<String> readLineUtf16(BinaryInputStream& stream, char16_t const delimiter, ReadCharFlags const flags) {
    return decoded(readLine<char16_t>(stream, delimiter, flags), decodeUtf16);
}

Optional<String> readSpanAscii(BinaryInputStream& stream, ReadCharFlags const flags) {
    return decoded(readSpan<char>(stream, flags), decodeAscii);
}

Optional<String> readSpanUtf8(BinaryInputStream& stream, ReadCharFlags const flags) {
    return decoded(readSpan<char>(stream, flags), decodeUtf8);
}

Optional<String> readSpanUtf16(BinaryInputStream& stream, ReadCharFlags const flags) {
    return decoded(readSpan<char16_t>(stream, flags), decodeUtf16);
}

} // namespace Tessra::Io
