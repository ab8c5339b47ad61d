/*
 * Sets up a frame and watches its time budget. begin builds and checks the pixel list, then looks
 * for light, and reads the limits last, so a false return leaves the budget fields as they were.
 * timeIsUp measures against the start time that begin stored.
 */
#include "renderer/components/renderers/LightPathFrame.h"

#include "renderer/api/Settings.h"
#include "renderer/components/renderers/AbstractRenderer.h"
#include "renderer/components/renderers/FrameContents.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/frameBuffer/FrameBuffer.h"

#include <chrono>

namespace Tessra {

std::int64_t LightPathFrame::nowMs() noexcept {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool LightPathFrame::begin(Abstract::Renderer& renderer, PixelList& pixels, char const* const engine) {
    InternalInterface& session = *renderer.interface;
    renderer.shadingEnabled = true;
    buildShuffledPixelList(pixels, renderer.region, session.frameBuffer->getImageSize(), PixelListOrder::COLUMNS,
                           *session.specialSampler);
    if (pixels.size() == 0) {
        return false;
    }
    if (!FrameContents::hasLight(session)) {
        FrameContents::warnNoLight(session, engine);
        return false;
    }
    Abstract::Settings const& settings = *session.settings;
    passLimit = settings.value<SettingId::ProgressivePassLimit>();
    timeLimitMs = settings.value<SettingId::ProgressiveTimeLimit>();
    startMs = nowMs();
    return true;
}

bool LightPathFrame::timeIsUp(InternalInterface& session) const {
    // A start of 1000 and a limit of 500 still pass at 1500 and are up at 1501.
    if (timeLimitMs == 0 || nowMs() <= startMs + timeLimitMs) {
        return false;
    }
    std::int32_t expected = InternalInterface::RUNNING;
    // The exchange takes effect only from RUNNING, so a state set by another thread survives.
    session.runState.compare_exchange_strong(expected, InternalInterface::STOPPED);
    return true;
}

} // namespace Tessra
