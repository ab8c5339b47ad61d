#pragma once

#include "renderer/components/renderers/PixelList.h"

#include <cstdint>

namespace Tessra {

class InternalInterface;

namespace Abstract {
class Renderer;
} // namespace Abstract

// The start and the budget of a frame of the engines that alternate a light-path precompute with
// camera passes (the VPL and photon-mapping engines). Made by the rendering thread, read by it.
struct LightPathFrame {
    // "progressive.passLimit"; 0 for none.
    std::int32_t passLimit = 0;
    // "progressive.timeLimit" in milliseconds; 0 for none.
    std::int64_t timeLimitMs = 0;
    // The steady clock in milliseconds when the budget was read.
    std::int64_t startMs = 0;

    // Turns shading on whatever "shading.enable" says, builds the renderer's shuffled pixel list
    // (column order) and reads the budget, whose clock starts now. False when nothing is to be
    // rendered: an empty region (silently) or a frame without light (one warning naming `engine`).
    bool begin(Abstract::Renderer& renderer, PixelList& pixels, char const* engine);

    // Whether the time limit has passed. The session is then stopped, as the progressive engine
    // stops it at its time limit; a cancel stays a cancel.
    bool timeIsUp(InternalInterface& session) const;

    // The steady clock in milliseconds.
    static std::int64_t nowMs() noexcept;
};

} // namespace Tessra
