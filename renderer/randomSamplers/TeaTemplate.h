#pragma once

#include "renderer/randomSamplers/SeedMixing.h"

#include <cstdint>

namespace Tessra {

// A generator that runs Rounds rounds of the TEA cipher over its two words per step, with the
// key of the TEA generator for ray tracing on graphics processors.
template <unsigned Rounds>
class TeaTemplate {
public:
    static constexpr Detail::TeaKey KEY{0xA341316Cu, 0xC8013EA4u, 0xAD90777Du, 0x7E95761Eu};

    std::uint32_t t0 = 0, t1 = 0;

    std::uint32_t next() noexcept {
        Detail::teaRounds(t0, t1, KEY, int(Rounds));
        return t0;
    }
};

} // namespace Tessra
