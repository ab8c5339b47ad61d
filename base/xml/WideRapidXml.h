#pragma once

// The XML parser over 32-bit code units. Include this header, never the parser's own, wherever
// the parser is used, so every unit sees the same character classes.
//
// The parser's character classes index tables with the low 8 bits of a code unit. Over 32-bit units
// that reads U+4E00 or U+1F600 as a terminating zero, U+013C as '<' and U+0120 as a blank, so valid
// documents holding such characters would be refused or split wrongly. The classes below look at the
// whole unit: every unit outside 0 to 255 is an ordinary character of names, texts and values, as
// the bytes 128 to 255 are.

#include <rapidxml/rapidxml.hpp>

namespace Tessra::Detail {

// The index into the parser's tables for a code unit: the unit itself below 256, otherwise 255,
// an ordinary character in every table.
constexpr unsigned char xmlCharClassIndex(wchar_t const unit) noexcept {
    return unit >= 0 && unit < 256 ? static_cast<unsigned char>(unit) : static_cast<unsigned char>(255);
}

} // namespace Tessra::Detail

namespace rapidxml {

template <>
struct xml_document<wchar_t>::whitespace_pred {
    static unsigned char test(wchar_t const ch) {
        return internal::lookup_tables<0>::lookup_whitespace[Tessra::Detail::xmlCharClassIndex(ch)];
    }
};

template <>
struct xml_document<wchar_t>::node_name_pred {
    static unsigned char test(wchar_t const ch) {
        return internal::lookup_tables<0>::lookup_node_name[Tessra::Detail::xmlCharClassIndex(ch)];
    }
};

template <>
struct xml_document<wchar_t>::attribute_name_pred {
    static unsigned char test(wchar_t const ch) {
        return internal::lookup_tables<0>::lookup_attribute_name[Tessra::Detail::xmlCharClassIndex(ch)];
    }
};

template <>
struct xml_document<wchar_t>::text_pred {
    static unsigned char test(wchar_t const ch) {
        return internal::lookup_tables<0>::lookup_text[Tessra::Detail::xmlCharClassIndex(ch)];
    }
};

template <>
struct xml_document<wchar_t>::text_pure_no_ws_pred {
    static unsigned char test(wchar_t const ch) {
        return internal::lookup_tables<0>::lookup_text_pure_no_ws[Tessra::Detail::xmlCharClassIndex(ch)];
    }
};

template <>
struct xml_document<wchar_t>::text_pure_with_ws_pred {
    static unsigned char test(wchar_t const ch) {
        return internal::lookup_tables<0>::lookup_text_pure_with_ws[Tessra::Detail::xmlCharClassIndex(ch)];
    }
};

template <>
template <wchar_t Quote>
struct xml_document<wchar_t>::attribute_value_pred {
    static unsigned char test(wchar_t const ch) {
        unsigned char const index = Tessra::Detail::xmlCharClassIndex(ch);
        return Quote == L'\'' ? internal::lookup_tables<0>::lookup_attribute_data_1[index]
                              : internal::lookup_tables<0>::lookup_attribute_data_2[index];
    }
};

template <>
template <wchar_t Quote>
struct xml_document<wchar_t>::attribute_value_pure_pred {
    static unsigned char test(wchar_t const ch) {
        unsigned char const index = Tessra::Detail::xmlCharClassIndex(ch);
        return Quote == L'\'' ? internal::lookup_tables<0>::lookup_attribute_data_1_pure[index]
                              : internal::lookup_tables<0>::lookup_attribute_data_2_pure[index];
    }
};

} // namespace rapidxml
