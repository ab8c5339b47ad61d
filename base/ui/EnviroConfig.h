#pragma once

#include "base/math/RgbBytes.h"

#include <cstdint>

namespace Tessra {

// The host's skin, handed by const reference to every skinned control, dialog and the frame-buffer
// window, and copied by value where a control keeps one. It holds colours only: fonts are the
// controls' own. A default-constructed skin is the default skin, SKIN.
struct EnviroConfig {
    // Never read by the controls; kept so that the record keeps its 19-byte layout.
    std::uint8_t variant = 0;
    // Text of every skinned window; label of a button that is not toggled; combo-box list labels.
    RgbBytes foreground{200, 200, 200};
    // Background of every skinned window, of a button at rest and of the combo-box list.
    RgbBytes background{68, 68, 68};
    // Label of a toggled button.
    RgbBytes accentForeground{0, 0, 0};
    // Background of a toggled button; the marker of an enabled drop-down button.
    RgbBytes accent{39, 147, 255};
    // Background of a button while it is pressed.
    RgbBytes active{0, 73, 112};
    // Normal and hover colour of text buttons in a skinned window.
    RgbBytes link{81, 167, 241};

    friend constexpr bool operator==(EnviroConfig const&, EnviroConfig const&) noexcept = default;
};
static_assert(sizeof(EnviroConfig) == 19);

inline constexpr EnviroConfig SKIN{};

} // namespace Tessra
