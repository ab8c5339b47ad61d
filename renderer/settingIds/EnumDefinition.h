#pragma once

#include "base/string/String.h"

#include <limits>
#include <type_traits>

namespace Tessra {

// One alternative of an enumeration: its value and its name as configuration files and reports
// show it.
template <typename E>
struct EnumDefinitionPair {
    E value;
    wchar_t const* name;
};

// The definition list of an enumeration: every specialisation holds
//     static constexpr EnumDefinitionPair<E> PAIRS[] = {...};
// with the alternatives in list order.
template <typename E>
struct EnumDefinition;

namespace Detail {

// The name of a value that no pair of the list carries.
inline constexpr wchar_t const* ENUM_ERROR_NAME = L"[ERROR]";

// The result of stringToEnum for a text that names no pair: the largest value of E's storage.
template <typename E>
constexpr E enumNotFoundValue() noexcept {
    return static_cast<E>(std::numeric_limits<std::underlying_type_t<E>>::max());
}

// Calls function(value, name) for every pair of E's list, in list order.
template <typename E, typename Function>
void forEachEnumDefinitionPair(Function&& function) {
    for (EnumDefinitionPair<E> const& pair : EnumDefinition<E>::PAIRS) {
        function(pair.value, pair.name);
    }
}

// The name of the pair that carries the value (of several, the last one), or "[ERROR]".
template <typename E>
String enumToString(E const value) {
    wchar_t const* found = ENUM_ERROR_NAME;
    forEachEnumDefinitionPair<E>([&](E const pairValue, wchar_t const* const name) {
        if (pairValue == value) {
            found = name;
        }
    });
    return String(found);
}

// True when the text and the name are equal once A to Z are folded to a to z; the lengths must
// agree.
inline bool equalsIgnoringAsciiCase(String const& text, wchar_t const* name) noexcept {
    auto const fold = [](wchar_t const c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; };
    int index = 0;
    for (; index < text.length(); ++index) {
        if (name[index] == L'\0' || fold(text[index]) != fold(name[index])) {
            return false;
        }
    }
    return name[index] == L'\0';
}

// The value of the pair whose name equals the text regardless of case (of several, the last
// one), or enumNotFoundValue<E>().
template <typename E>
E stringToEnum(String const& text) {
    E result = enumNotFoundValue<E>();
    forEachEnumDefinitionPair<E>([&](E const value, wchar_t const* const name) {
        if (equalsIgnoringAsciiCase(text, name)) {
            result = value;
        }
    });
    return result;
}

} // namespace Detail

} // namespace Tessra
