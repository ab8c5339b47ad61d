#include "base/xml/XmlEncoding.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace Tessra {

namespace {

bool startsWith(std::uint8_t const* bytes, std::size_t const count, std::string_view const prefix) {
    return count >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes, [](char a, std::uint8_t b) {
               return std::uint8_t(a) == b;
           });
}

// The value of "encoding" in a leading "<?xml ... ?>", lower-cased; empty when there is none.
std::string declaredEncoding(std::uint8_t const* bytes, std::size_t const count) {
    if (!startsWith(bytes, count, "<?xml")) {
        return {};
    }
    std::string_view const text(reinterpret_cast<char const*>(bytes), count);
    std::size_t const end = text.find("?>");
    std::string_view const declaration = text.substr(0, end);
    std::size_t const name = declaration.find("encoding");
    if (name == std::string_view::npos) {
        return {};
    }
    std::size_t const open = declaration.find_first_of("\"'", name);
    if (open == std::string_view::npos) {
        return {};
    }
    std::size_t const close = declaration.find(declaration[open], open + 1);
    if (close == std::string_view::npos) {
        return {};
    }
    std::string value(declaration.substr(open + 1, close - open - 1));
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return value;
}

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isUtf8(std::uint8_t const* bytes, std::size_t const count) {
    std::size_t i = 0;
    while (i < count) {
        std::uint8_t const lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (i + length > count || bytes[i + 1] < low || bytes[i + 1] > high) {
            return false;
        }
        for (int k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

} // namespace

Io::TextEncoding xmlFileEncoding(std::uint8_t const* const bytes, std::size_t const count) {
    if (startsWith(bytes, count, "\xEF\xBB\xBF") || startsWith(bytes, count, "\xFF\xFE") ||
        startsWith(bytes, count, "\xFE\xFF")) {
        return Io::TextEncoding::Detect;
    }
    std::string const declared = declaredEncoding(bytes, count);
    if (!declared.empty()) {
        return declared == "utf-8" || declared == "utf8" ? Io::TextEncoding::Utf8 : Io::TextEncoding::Ascii;
    }
    return isUtf8(bytes, count) ? Io::TextEncoding::Utf8 : Io::TextEncoding::Ascii;
}

} // namespace Tessra
