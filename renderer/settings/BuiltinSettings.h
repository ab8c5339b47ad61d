#pragma once

#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/settingIds/SettingId.h"

#include <iterator>

namespace Tessra {

inline constexpr int INTEGRATED_DESCRIPTORS_COUNT = int(std::size(BUILTIN_SETTING_IDS));

// The built-in settings of the core, built when the library is loaded, one per row of
// BuiltinSettings.inc. Their order is the order of registration (PropertyDescriptor::init), of
// PropertyDescriptor::getNth and of configuration files. Only PropertyDescriptor::init changes
// them (it adds flags); afterwards they are read-only.
extern PropertyDescriptor integratedDescriptors[INTEGRATED_DESCRIPTORS_COUNT];

} // namespace Tessra
