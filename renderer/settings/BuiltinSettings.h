#pragma once

#include "renderer/settings/PropertyDescriptor.h"

namespace Tessra {

inline constexpr int INTEGRATED_DESCRIPTORS_COUNT = 140;

// The built-in settings of the core, built when the library is loaded. Their order is the order
// of registration (PropertyDescriptor::init), of PropertyDescriptor::getNth and of configuration
// files. Only PropertyDescriptor::init changes them (it adds flags); afterwards they are read-only.
extern PropertyDescriptor integratedDescriptors[INTEGRATED_DESCRIPTORS_COUNT];

} // namespace Tessra
