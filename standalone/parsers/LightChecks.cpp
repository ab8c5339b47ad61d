/*
 * Each check returns an empty string for a usable value and otherwise a message quoting the value;
 * `limit` words the bound for both.
 */
#include "standalone/parsers/LightChecks.h"

#include "base/string/ToStr.h"

#include <cmath>

namespace Tessra::LightChecks {

namespace {

String limit(float const bound) {
    return "must be finite and at most " + toStr(bound) + " in size";
}

} // namespace

String colour(char const* const what, Rgb const& value) {
    // Comparisons with NaN are false, so one test per channel covers both faults.
    if (std::fabs(value.r) <= MAX_LIGHT_VALUE && std::fabs(value.g) <= MAX_LIGHT_VALUE &&
        std::fabs(value.b) <= MAX_LIGHT_VALUE) {
        return String();
    }
    return "Invalid " + String(what) + " '" + toStr(value.r) + " " + toStr(value.g) + " " + toStr(value.b) +
           "': every channel of a light's colour " + limit(MAX_LIGHT_VALUE);
}

String multiplier(char const* const what, float const value, float const bound) {
    // The bound itself passes and so do negative values within it; NaN fails the comparison and
    // infinity exceeds any finite bound.
    if (std::fabs(value) <= bound) {
        return String();
    }
    return "Invalid " + String(what) + " '" + toStr(value) + "': a light's multiplier " + limit(bound);
}

} // namespace Tessra::LightChecks
