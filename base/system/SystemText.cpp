/*
 * Converts between the system's byte strings and String while keeping bytes that are not valid
 * UTF-8. fromSystemText decodes one sequence at a time and turns each undecodable byte into a unit
 * from the surrogate range; toSystemText encodes unit by unit and turns those units back into
 * single bytes. The functions share no state, so calls need no order.
 */
#include "base/system/SystemText.h"

#include "base/common/Array.h"
#include "base/common/Memory.h"

#include <algorithm>
#include <cstring>

namespace Tessra::Unix {

namespace {

// The length of the valid UTF-8 sequence at `bytes` (at most `count` bytes long) and its code
// point; 0 when no valid sequence starts there (overlong forms, surrogates and values above
// U+10FFFF are not valid).
int decodeUtf8Sequence(unsigned char const* bytes, std::size_t count, char32_t& codePoint) {
    unsigned char const lead = bytes[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    int length;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end of the
    // input is rejected without reading past `count`.
    if (count < static_cast<std::size_t>(length)) {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        codePoint = (codePoint << 6) | (bytes[i] & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. Rejecting surrogates
    // keeps U+DC80..U+DCFF free for escaped bytes.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

constexpr char32_t ESCAPED_BYTE_BASE = 0xDC00;

bool isEscapedByte(char32_t unit) {
    return unit >= ESCAPED_BYTE_BASE + 0x80 && unit <= ESCAPED_BYTE_BASE + 0xFF;
}

int appendUtf8(char32_t unit, char* out) {
    // Must come before the surrogate test below, which would otherwise reject these units.
    if (isEscapedByte(unit)) {
        out[0] = static_cast<char>(unit - ESCAPED_BYTE_BASE);
        return 1;
    }
    if (unit < 0x80) {
        out[0] = static_cast<char>(unit);
        return 1;
    }
    if (unit < 0x800) {
        out[0] = static_cast<char>(0xC0 | (unit >> 6));
        out[1] = static_cast<char>(0x80 | (unit & 0x3F));
        return 2;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        return 0;
    }
    if (unit < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (unit >> 12));
        out[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (unit & 0x3F));
        return 3;
    }
    if (unit <= 0x10FFFF) {
        out[0] = static_cast<char>(0xF0 | (unit >> 18));
        out[1] = static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (unit & 0x3F));
        return 4;
    }
    return 0;
}

String::CharArray<char> makeCharArray(char const* bytes, std::size_t count) {
    char* const data = static_cast<char*>(tessraMalloc(count + 1));
    std::memcpy(data, bytes, count);
    data[count] = 0;
    return String::CharArray<char>(data, static_cast<std::int32_t>(count + 1));
}

} // namespace

String fromSystemText(char const* bytes) {
    return bytes ? fromSystemText(bytes, std::strlen(bytes)) : String();
}

String fromSystemText(char const* bytes, std::size_t count) {
    String text;
    unsigned char const* const units = reinterpret_cast<unsigned char const*>(bytes);
    std::size_t position = 0;
    while (position < count) {
        char32_t codePoint = 0;
        int const length = decodeUtf8Sequence(units + position, count - position, codePoint);
        if (length == 0) {
            // Only this one byte is escaped and decoding resumes at the next: C3 41 gives U+DCC3,
            // then 'A'. Bytes below 0x80 always decode, so the unit is never below U+DC80.
            text += static_cast<wchar_t>(ESCAPED_BYTE_BASE + units[position]);
            ++position;
        } else {
            text += static_cast<wchar_t>(codePoint);
            position += static_cast<std::size_t>(length);
        }
    }
    return text;
}

String::CharArray<char> toSystemText(String const& text) {
    int const length = text.length();
    if (length == 0) {
        return String::CharArray<char>();
    }
    // Four bytes is the most appendUtf8 writes for one unit.
    Array<char> buffer(length * 4);
    std::size_t written = 0;
    for (int i = 0; i < length; ++i) {
        char32_t const unit = static_cast<char32_t>(text[i]);
        // A C string ends at its first zero, so the rest of the text is dropped.
        if (unit == 0) {
            break;
        }
        int const count = appendUtf8(unit, buffer.data() + written);
        // One unit that cannot be encoded discards the whole result, so no partly converted name
        // is returned.
        if (count == 0) {
            return makeCharArray("", 0);
        }
        written += static_cast<std::size_t>(count);
    }
    return makeCharArray(buffer.data(), written);
}

int systemTextLength(String const& text) {
    // The count includes the closing zero; the empty array has count 0, and the maximum turns its
    // -1 into 0.
    return std::max(toSystemText(text).count() - 1, 0);
}

} // namespace Tessra::Unix
