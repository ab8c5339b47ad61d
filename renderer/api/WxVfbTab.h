#pragma once

#include <cstdint>

namespace Tessra {

// The sidebar pages of the frame-buffer window; the value is the page's position in the sidebar.
enum class WxVfbTab : std::int32_t {
    Post = 0,
    Stats = 1,
    History = 2,
    DR = 3,
};

} // namespace Tessra
