#pragma once

#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/stats/Stats.h"
#include "tests/support/MapSettings.h"

#include <vector>

namespace Tessra::Fuzzing {

// A master's frame buffer for the slaves' dumps, as at the start of a frame: 12 x 8 pixels, the
// light tracer's splats beside the samples, one albedo element ("Albedo", "albedo"), adaptivity and
// denoising off. The corpora's dumps are of its layout.
class MasterFrameBuffer {
public:
    static constexpr int WIDTH = 12;
    static constexpr int HEIGHT = 8;

    MasterFrameBuffer();

    // Clears the samples, weights and light paths of the whole image and starts the frame anew.
    void restart();
    // The bytes of every channel and plane and the light paths of every row.
    std::vector<unsigned char> content() const;

    Testing::MapSettings settings;
    Stats stats;
    FrameBuffer frameBuffer{&stats, false};
};

} // namespace Tessra::Fuzzing
