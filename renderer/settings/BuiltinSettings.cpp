/*
 * Expands the rows of BuiltinSettings.inc twice, each time with another TESSRA_SETTING: first to
 * collect the names, then to build the descriptor table. In the second pass kind##Setting pastes
 * the row's kind onto "Setting", so a row of kind bool calls boolSetting with the row's remaining
 * arguments. A new kind therefore needs a helper of that name above the table. The uniqueness
 * checks run in the compiler, so a duplicate row stops the build.
 */
#include "renderer/settings/BuiltinSettings.h"

#include "renderer/settings/EnumSerializer.h"
#include "renderer/settingIds/SettingsEnums.h"

#include <iterator>
#include <limits>
#include <string_view>

namespace Tessra {

namespace {

using Property = Abstract::Settings::Property;

// Rows are expanded inside this namespace and can use names declared above the table. As an upper
// limit, infinity lies above every finite float.
constexpr float INFINITY_F = std::numeric_limits<float>::infinity();

// Both limits are themselves allowed values, as enumSetting relies on when it passes its first and
// last alternative.
PropertyDescriptor intSetting(SettingId const id, char const* const name, std::int32_t const defaultValue,
                              std::int32_t const minValue, std::int32_t const maxValue) {
    return PropertyDescriptor(PropertyType::INT, settingNumber(id), name, Property::makeInt(defaultValue),
                              Property::makeInt(minValue), Property::makeInt(maxValue), nullptr);
}

PropertyDescriptor floatSetting(SettingId const id, char const* const name, float const defaultValue,
                                float const minValue, float const maxValue) {
    return PropertyDescriptor(PropertyType::FLOAT, settingNumber(id), name, Property::makeFloat(defaultValue),
                              Property::makeFloat(minValue), Property::makeFloat(maxValue), nullptr);
}

// Two empty properties take the place of the limits, since a bool has no range to check.
PropertyDescriptor boolSetting(SettingId const id, char const* const name, bool const defaultValue) {
    return PropertyDescriptor(PropertyType::BOOL, settingNumber(id), name, Property::makeBool(defaultValue),
                              Property(), Property(), nullptr);
}

PropertyDescriptor vec3Setting(SettingId const id, char const* const name, float const x, float const y,
                               float const z) {
    return PropertyDescriptor(PropertyType::VEC3, settingNumber(id), name, Property::makeVec3(x, y, z), Property(),
                              Property(), nullptr);
}

PropertyDescriptor strSetting(SettingId const id, char const* const name, char const* const defaultValue) {
    return PropertyDescriptor(PropertyType::STR, settingNumber(id), name, Property::makeStr(defaultValue),
                              Property(), Property(), nullptr);
}

// An int setting limited to the first and the last value of E's list, written and read by name.
template <typename E>
PropertyDescriptor enumSetting(SettingId const id, char const* const name, E const defaultValue) {
    // The reference keeps the array type; a plain auto would decay to a pointer, and std::size
    // would not compile.
    auto const& pairs = EnumDefinition<E>::PAIRS;
    auto const number = [](E const value) { return static_cast<std::int32_t>(value); };
    // For HsClusteringMetric, std::size is 6, so the limits are pairs[0] = 0 and pairs[5] = 5; for
    // the worker priority they are -2 and 2.
    return PropertyDescriptor(PropertyType::INT, settingNumber(id), name, Property::makeInt(number(defaultValue)),
                              Property::makeInt(number(pairs[0].value)),
                              Property::makeInt(number(pairs[std::size(pairs) - 1].value)),
                              makeSharedPtr<EnumSerializer<E>>());
}

// The table and SettingId come from the same rows; what the compiler can still check is that no
// two rows share an id or a name (names regardless of the case of A to Z).
constexpr bool idsAreUnique() {
    for (std::size_t i = 0; i < std::size(BUILTIN_SETTING_IDS); ++i) {
        // Starting at i + 1 compares each pair once and never a row with itself.
        for (std::size_t j = i + 1; j < std::size(BUILTIN_SETTING_IDS); ++j) {
            if (BUILTIN_SETTING_IDS[i] == BUILTIN_SETTING_IDS[j]) {
                return false;
            }
        }
    }
    return true;
}
static_assert(idsAreUnique(), "two built-in settings share an id");

constexpr std::string_view BUILTIN_SETTING_NAMES[] = {
#define TESSRA_SETTING(kind, Enumerator, id, name, ...) name,
#include "renderer/settingIds/BuiltinSettings.inc"
#undef TESSRA_SETTING
};

constexpr bool sameNameIgnoringCase(std::string_view const a, std::string_view const b) {
    // Plain arithmetic instead of a locale function keeps this usable at compile time: 'Q' gives
    // 81 - 65 + 97 = 113, which is 'q'.
    auto const fold = [](char const c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // The loop indexes b by the length of a, so unequal lengths have to be ruled out first.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// Configuration files find a setting by name in any case, so two names that differ only in case
// would be ambiguous.
constexpr bool namesAreUnique() {
    for (std::size_t i = 0; i < std::size(BUILTIN_SETTING_NAMES); ++i) {
        for (std::size_t j = i + 1; j < std::size(BUILTIN_SETTING_NAMES); ++j) {
            if (sameNameIgnoringCase(BUILTIN_SETTING_NAMES[i], BUILTIN_SETTING_NAMES[j])) {
                return false;
            }
        }
    }
    return true;
}
static_assert(namesAreUnique(), "two built-in settings share a name");

} // namespace

// Defaults and limits of float settings are single-precision numbers; an int setting with an
// enumeration holds the enumerator's number.
PropertyDescriptor integratedDescriptors[INTEGRATED_DESCRIPTORS_COUNT] = {
#define TESSRA_SETTING(kind, Enumerator, id, name, ...) kind##Setting(SettingId::Enumerator, name, __VA_ARGS__),
#include "renderer/settingIds/BuiltinSettings.inc"
#undef TESSRA_SETTING
};

} // namespace Tessra
