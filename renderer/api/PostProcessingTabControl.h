#pragma once

#include <cstdint>

namespace Tessra {

// The value controls of the post-processing page that the host enables; a clear bit disables the
// control.
enum class PostProcessingTabControl : std::uint32_t {
    // Only while photographic exposure is off.
    EXPOSURE = 1u << 6,
    HIGHLIGHT_COMPRESSION = 1u << 7,
    CONTRAST = 1u << 8,
    COLOR_TEMPERATURE = 1u << 9,
    DENOISE_BLEND_AMOUNT = 1u << 10,
};

} // namespace Tessra
