#include "renderer/renderers/LightPathEngine.h"

#include "renderer/renderers/FrameContents.h"
#include "renderer/frame/FrameView.h"
#include "renderer/frameBuffer/FrameBuffer.h"

namespace Tessra {

bool LightPathEngine::beginFrame(char const* const engine) {
    shadingEnabled = true;
    buildShuffledPixelList(pixels, region, interface->frameBuffer->getImageSize(), PixelListOrder::COLUMNS,
                           *interface->specialSampler);
    if (pixels.size() == 0) {
        return false;
    }
    if (!FrameContents::hasLight(*interface)) {
        FrameContents::warnNoLight(*interface, engine);
        return false;
    }
    budget.start(*interface->settings);
    return true;
}

} // namespace Tessra
