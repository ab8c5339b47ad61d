/*
 * Orders the names of the definition tables by folding only ASCII capitals, independently of the
 * process locale.
 */
#include "standalone/parsers/Definitions.h"

namespace Tessra {

namespace {

// tolower of the "C" locale: only A to Z change.
wchar_t lowerUnit(wchar_t const unit) noexcept {
    return unit >= L'A' && unit <= L'Z' ? wchar_t(unit - L'A' + L'a') : unit;
}

} // namespace

bool DefinitionNameLess::operator()(String const& a, String const& b) const noexcept {
    wchar_t const* const left = a.wideStr();
    wchar_t const* const right = b.wideStr();
    int const common = a.length() < b.length() ? a.length() : b.length();
    for (int i = 0; i < common; ++i) {
        wchar_t const x = lowerUnit(left[i]);
        wchar_t const y = lowerUnit(right[i]);
        if (x != y) {
            return x < y;
        }
    }
    // One name is a prefix of the other here: "Wood" precedes "wood2", while "Wood" and "WOOD" are
    // equivalent and share one map key.
    return a.length() < b.length();
}

} // namespace Tessra
