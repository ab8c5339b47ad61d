#pragma once

#include "base/common/Flags.h"

#include <cstdint>

namespace Tessra {

// The options of a frame-buffer readout.
enum class GetRegionFlags : std::uint32_t {
    // Rows run as tasks on the process-wide high-priority scheduler.
    PARALLEL = 0x01,
    // The beauty and every colour-mapped element pass through the colour mapping.
    COLOR_MAPPED = 0x02,
    // The render stamp is overlaid while it is shown.
    RENDER_STAMP = 0x04,
    // Lane 3 of every output pixel holds the pixel's alpha (otherwise 1).
    ALPHA = 0x08,
    // Output row 0 holds the region's last row.
    FLIP_VERTICAL = 0x10,
    // The denoised image is blended into the beauty and the VirtualBeauty elements.
    DENOISE_BLEND = 0x20,
};

TESSRA_FLAGS_OPERATORS(GetRegionFlags)

} // namespace Tessra
