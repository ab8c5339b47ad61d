#pragma once

#include "base/common/Object.h"
#include "renderer/structs/Bucket.h"

#include <mutex>

namespace Tessra {

class FrameBuffer;
struct Rgb;

namespace Abstract {
class Settings;
}

// The previsualisation of a GI cache's precomputation in the frame buffer: the tracing workers
// splat samples at pixels, one at a time (the frame buffer's accumulate takes no lock) under a
// shared hold of its accumulation gate each, and pixels outside the image are skipped; afterwards
// the render region is cleared. Nothing happens without a frame buffer.
//
// Its source file is in renderer/frameBuffer, at the frame buffer's layer: the GI caches reach
// the frame buffer only through it.
class PrevisualizationSplats : public Noncopyable {
public:
    // Splats into `frameBuffer`, which outlives this; null for none.
    explicit PrevisualizationSplats(FrameBuffer* frameBuffer) noexcept : mFrameBuffer(frameBuffer) {}

    // Adds one sample of weight and alpha 1 at the pixel; safe from several workers at once.
    void splat(int x, int y, Rgb const& color);

    // Clears the frame buffer over the settings' render region, taken inside the image.
    void clearRenderRegion(Abstract::Settings const& settings);

    // Clears `frameBuffer` over the region taken inside its image: whatever a precomputation
    // previsualised there is gone. Between renders only, as FrameBuffer::clearFb.
    static void clearRegion(FrameBuffer& frameBuffer, Bucket const& region);

private:
    FrameBuffer* const mFrameBuffer;
    std::mutex mMutex;
};

} // namespace Tessra
