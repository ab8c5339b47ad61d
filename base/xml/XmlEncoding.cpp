/*
 * Chooses the text encoding of an XML file from its raw bytes, asking in order for a byte order
 * mark, an encoding named in the XML declaration, and whether the bytes pass as UTF-8. The first
 * that answers decides. Nothing is kept between calls.
 */
#include "base/xml/XmlEncoding.h"

#include "base/string/String.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace Tessra {

namespace {

bool startsWith(std::uint8_t const* bytes, std::size_t const count, std::string_view const prefix) {
    // The length test comes first, so a short buffer is never read past its end. The cast matters
    // where char is signed: 0xEF would compare as -17 against 239.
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
    // Without "?>", end is npos and the whole buffer is searched.
    std::string_view const declaration = text.substr(0, end);
    std::size_t const name = declaration.find("encoding");
    if (name == std::string_view::npos) {
        return {};
    }
    std::size_t const open = declaration.find_first_of("\"'", name);
    if (open == std::string_view::npos) {
        return {};
    }
    // The value ends at the same kind of quote that opened it.
    std::size_t const close = declaration.find(declaration[open], open + 1);
    if (close == std::string_view::npos) {
        return {};
    }
    std::string value(declaration.substr(open + 1, close - open - 1));
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return value;
}

} // namespace

Io::TextEncoding xmlFileEncoding(std::uint8_t const* const bytes, std::size_t const count) {
    // A mark outranks the declaration, which is recognised only at byte 0.
    if (startsWith(bytes, count, "\xEF\xBB\xBF") || startsWith(bytes, count, "\xFF\xFE") ||
        startsWith(bytes, count, "\xFE\xFF")) {
        return Io::TextEncoding::Detect;
    }
    std::string const declared = declaredEncoding(bytes, count);
    if (!declared.empty()) {
        // Any other name, such as "ISO-8859-1", gives Ascii without a look at the content.
        return declared == "utf-8" || declared == "utf8" ? Io::TextEncoding::Utf8 : Io::TextEncoding::Ascii;
    }
    return String::isUtf8(reinterpret_cast<char const*>(bytes), int(count)) ? Io::TextEncoding::Utf8
                                                                            : Io::TextEncoding::Ascii;
}

} // namespace Tessra
