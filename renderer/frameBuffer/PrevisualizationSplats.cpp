#include "renderer/frameBuffer/PrevisualizationSplats.h"

#include "renderer/api/Settings.h"
#include "renderer/frameBuffer/FrameBuffer.h"

#include <algorithm>

namespace Tessra {

void PrevisualizationSplats::splat(int const x, int const y, Rgb const& color) {
    if (!mFrameBuffer) {
        return;
    }
    // The render region comes from the settings unchecked; the frame buffer checks no bounds.
    Pixel const size = mFrameBuffer->getImageSize();
    if (x < 0 || y < 0 || x >= size.x || y >= size.y) {
        return;
    }
    // Held as a render worker holds it, so that a merge or a dump meanwhile sees the sample whole.
    Film& film = mFrameBuffer->film();
    Film::ChunkHold const gate = film.holdForChunk();
    std::lock_guard<std::mutex> const lock(mMutex);
    film.accumulate(Pixel(x, y), color, 1.f, 1.f, nullptr);
}

void PrevisualizationSplats::clearRenderRegion(Abstract::Settings const& settings) {
    if (mFrameBuffer) {
        clearRegion(*mFrameBuffer, settings.getRenderRegion());
    }
}

void PrevisualizationSplats::clearRegion(FrameBuffer& frameBuffer, Bucket const& region) {
    // The render region comes from the settings unchecked; the frame buffer checks no bounds.
    Pixel const size = frameBuffer.getImageSize();
    Pixel const start(std::clamp(region.start.x, 0, size.x), std::clamp(region.start.y, 0, size.y));
    Pixel const end(std::clamp(region.end.x, start.x, size.x), std::clamp(region.end.y, start.y, size.y));
    frameBuffer.clearFb(Bucket(start, end), false);
}

} // namespace Tessra
