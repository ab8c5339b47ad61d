#pragma once

#include "base/math/Float4.h"
#include "base/string/String.h"
#include "renderer/settingIds/SettingsEnums.h"

#include <cstdint>

namespace Tessra {

// The id of a built-in setting, named after its dotted name ("shading.maxRayDepth" is
// ShadingMaxRayDepth); the value is the setting's numeric id. Code names a setting only through
// this enumeration: the numbers appear in BuiltinSettings.inc and nowhere else.
enum class SettingId : std::int32_t {
#define TESSRA_SETTING(kind, Enumerator, id, ...) Enumerator = id,
#include "renderer/settingIds/BuiltinSettings.inc"
#undef TESSRA_SETTING
};

// The numeric id, as Abstract::Settings::get and set and the descriptors take it.
constexpr std::int32_t settingNumber(SettingId const id) noexcept {
    return static_cast<std::int32_t>(id);
}

// Every built-in id in registration order.
inline constexpr SettingId BUILTIN_SETTING_IDS[] = {
#define TESSRA_SETTING(kind, Enumerator, ...) SettingId::Enumerator,
#include "renderer/settingIds/BuiltinSettings.inc"
#undef TESSRA_SETTING
};

// The C++ type of a setting's value: std::int32_t, float, bool, Float4 (x, y, z; the fourth lane
// carries nothing), String, or the enumeration of an enumerated setting (the type of its default).
template <SettingId Id>
struct SettingTraits;

#define TESSRA_SETTING_TYPE_int(...) std::int32_t
#define TESSRA_SETTING_TYPE_float(...) float
#define TESSRA_SETTING_TYPE_bool(...) bool
#define TESSRA_SETTING_TYPE_vec3(...) Float4
#define TESSRA_SETTING_TYPE_str(...) String
#define TESSRA_SETTING_TYPE_enum(defaultValue) decltype(defaultValue)
#define TESSRA_SETTING(kind, Enumerator, id, name, ...)                                                                \
    template <>                                                                                                        \
    struct SettingTraits<SettingId::Enumerator> {                                                                      \
        using Type = TESSRA_SETTING_TYPE_##kind(__VA_ARGS__);                                                          \
    };
#include "renderer/settingIds/BuiltinSettings.inc"
#undef TESSRA_SETTING
#undef TESSRA_SETTING_TYPE_int
#undef TESSRA_SETTING_TYPE_float
#undef TESSRA_SETTING_TYPE_bool
#undef TESSRA_SETTING_TYPE_vec3
#undef TESSRA_SETTING_TYPE_str
#undef TESSRA_SETTING_TYPE_enum

template <SettingId Id>
using SettingType = typename SettingTraits<Id>::Type;

} // namespace Tessra
