/*
 * Turns text into percent-encoded form for addresses and form bodies. Both public encoders share
 * one routine that makes two passes, measuring and then writing, and differ only in how a space
 * comes out. The form body is built from encoded names and values.
 */
#include "base/net/UrlEncoding.h"

#include <memory>

namespace Tessra {

namespace {

constexpr wchar_t HEX_DIGITS[] = L"0123456789abcdef";
constexpr char32_t LAST_CODE_POINT = 0x10FFFF;
constexpr char32_t SURROGATES_BEGIN = 0xD800;
constexpr char32_t SURROGATES_END = 0xE000;
// What a code unit that is no Unicode scalar value becomes.
constexpr wchar_t INVALID_UNIT_MARK = L'_';

bool passesUnchanged(char32_t const c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool isScalarValue(char32_t const c) {
    return c <= LAST_CODE_POINT && (c < SURROGATES_BEGIN || c >= SURROGATES_END);
}

// Bytes of the UTF-8 form of a scalar value.
int utf8Length(char32_t const c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The number of output units of one code unit.
int encodedLength(char32_t const c) {
    if (passesUnchanged(c)) {
        return 1;
    }
    return isScalarValue(c) ? 3 * utf8Length(c) : 1;
}

wchar_t* writeEscapedByte(wchar_t* out, unsigned const byte) {
    out[0] = L'%';
    out[1] = HEX_DIGITS[byte >> 4];
    out[2] = HEX_DIGITS[byte & 15];
    return out + 3;
}

wchar_t* writeEncoded(wchar_t* out, char32_t const c, bool const spaceAsPlus) {
    if (passesUnchanged(c)) {
        *out = wchar_t(c);
        return out + 1;
    }
    if (c == ' ' && spaceAsPlus) {
        *out = L'+';
        return out + 1;
    }
    if (!isScalarValue(c)) {
        *out = INVALID_UNIT_MARK;
        return out + 1;
    }
    if (c < 0x80) {
        return writeEscapedByte(out, unsigned(c));
    }
    // Two bytes carry 5 and 6 bits: for U+00E9, 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is
    // 0x29, giving 0xA9.
    if (c < 0x800) {
        out = writeEscapedByte(out, 0xC0 | unsigned(c >> 6));
        return writeEscapedByte(out, 0x80 | unsigned(c & 0x3F));
    }
    // Three bytes carry 4, 6 and 6 bits: U+20AC gives 0xE2, 0x82, 0xAC.
    if (c < 0x10000) {
        out = writeEscapedByte(out, 0xE0 | unsigned(c >> 12));
        out = writeEscapedByte(out, 0x80 | unsigned((c >> 6) & 0x3F));
        return writeEscapedByte(out, 0x80 | unsigned(c & 0x3F));
    }
    out = writeEscapedByte(out, 0xF0 | unsigned(c >> 18));
    out = writeEscapedByte(out, 0x80 | unsigned((c >> 12) & 0x3F));
    out = writeEscapedByte(out, 0x80 | unsigned((c >> 6) & 0x3F));
    return writeEscapedByte(out, 0x80 | unsigned(c & 0x3F));
}

// Measures the exact length first, so that the text is written once, into a per-thread buffer that
// keeps its memory between calls, and then copied once into the result.
String encode(String const& text, bool const spaceAsPlus) {
    int const length = text.length();
    std::size_t size = 0;
    for (int k = 0; k < length; ++k) {
        char32_t const c = char32_t(text[k]);
        size += (spaceAsPlus && c == ' ') ? 1 : std::size_t(encodedLength(c));
    }
    thread_local std::unique_ptr<wchar_t[]> buffer;
    thread_local std::size_t capacity = 0;
    // The extra unit holds the terminator: "a b" measures 1 + 3 + 1 = 5 and needs 6. As capacity
    // starts at 0, even an empty text gets a buffer.
    if (capacity < size + 1) {
        buffer = std::make_unique_for_overwrite<wchar_t[]>(size + 1);
        // Set after the allocation, so that if it throws, capacity still describes the old buffer.
        capacity = size + 1;
    }
    wchar_t* out = buffer.get();
    for (int k = 0; k < length; ++k) {
        out = writeEncoded(out, char32_t(text[k]), spaceAsPlus);
    }
    *out = L'\0';
    return String(buffer.get());
}

} // namespace

String urlEncode(String const& text) {
    return encode(text, false);
}

String postEncode(String const& text) {
    return encode(text, true);
}

String formBody(FormFields const& fields) {
    String body;
    for (int k = 0; k < fields.size(); ++k) {
        if (k > 0) {
            body += L'&';
        }
        // Names are encoded too, so "&" or "=" inside the data cannot be taken for a separator:
        // the field ("a&b", "c=d") gives "a%26b=c%3dd".
        body += postEncode(fields[k].first);
        body += L'=';
        body += postEncode(fields[k].second);
    }
    return body;
}

} // namespace Tessra
