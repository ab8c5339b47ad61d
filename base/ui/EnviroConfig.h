#pragma once

#include <cstdint>

namespace Tessra {

// The host's skin, handed to every skinned control and to the frame-buffer window: one byte and
// six colours. Colour 1 is the text colour, colour 2 the background colour, colours 3 to 6 are
// further colours. A default-constructed skin is the default skin, SKIN.
struct EnviroConfig {
    struct Colour {
        std::uint8_t red;
        std::uint8_t green;
        std::uint8_t blue;

        friend constexpr bool operator==(Colour const&, Colour const&) noexcept = default;
    };

    std::uint8_t variant = 0;
    Colour textColour{200, 200, 200};
    Colour backgroundColour{68, 68, 68};
    Colour colour3{0, 0, 0};
    Colour colour4{39, 147, 255};
    Colour colour5{0, 73, 112};
    Colour colour6{81, 167, 241};

    friend constexpr bool operator==(EnviroConfig const&, EnviroConfig const&) noexcept = default;
};
static_assert(sizeof(EnviroConfig) == 19);

inline constexpr EnviroConfig SKIN{};

} // namespace Tessra
