#pragma once

#include "base/string/String.h"

namespace Tessra::Detail {

// XML element and attribute names are matched without regard to letter case. The fold is the
// "C" locale's lower-case mapping: only the letters A to Z change.
inline wchar_t foldXmlNameUnit(wchar_t const unit) noexcept {
    return unit >= L'A' && unit <= L'Z' ? wchar_t(unit + (L'a' - L'A')) : unit;
}

inline bool xmlNamesEqual(wchar_t const* const a, int const aLength, wchar_t const* const b, int const bLength) noexcept {
    if (aLength != bLength) {
        return false;
    }
    for (int i = 0; i < aLength; ++i) {
        if (foldXmlNameUnit(a[i]) != foldXmlNameUnit(b[i])) {
            return false;
        }
    }
    return true;
}

inline bool xmlNamesEqual(String const& a, String const& b) noexcept {
    return xmlNamesEqual(a.wideStr(), a.length(), b.wideStr(), b.length());
}

// Orders names by their folded code units; a name that is a prefix of another comes first.
struct XmlNameLess {
    bool operator()(String const& a, String const& b) const noexcept {
        int const common = a.length() < b.length() ? a.length() : b.length();
        for (int i = 0; i < common; ++i) {
            wchar_t const x = foldXmlNameUnit(a[i]);
            wchar_t const y = foldXmlNameUnit(b[i]);
            if (x != y) {
                return x < y;
            }
        }
        return a.length() < b.length();
    }
};

} // namespace Tessra::Detail
