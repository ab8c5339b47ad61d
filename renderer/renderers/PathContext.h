#pragma once

#include <cstdint>

namespace Tessra {

namespace Abstract {
class PixelSampler;
}

// What a render engine hands to the shading of one camera sample: the pixel's random source, the
// shutter time and the calling worker. Plain data, copied into the shade context.
struct PathContext {
    // The sampler of the sample's pixel; not owned.
    Abstract::PixelSampler* sampler = nullptr;
    // The shutter time in [0, 1); not a number until the engine draws one, 0 without motion blur.
    float time = 0.f;
    // The scheduler worker index of the calling thread; selects its statistics slot.
    std::int32_t threadIndex = 0;
};

} // namespace Tessra
