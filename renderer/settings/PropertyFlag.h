#pragma once

#include "base/common/Flags.h"

#include <cstdint>

namespace Tessra {

// The flag bits of a setting's descriptor.
enum class PropertyFlag : std::uint32_t {
    // The render report lists the setting with its current value; every descriptor has it.
    Reported = 0x8,
    // A configuration file saved with only the changed values still holds the setting.
    AlwaysSaved = 0x400,
    // Configuration files hold the setting.
    Persistent = 0x8000,
};
TESSRA_FLAGS_OPERATORS(PropertyFlag)

} // namespace Tessra
