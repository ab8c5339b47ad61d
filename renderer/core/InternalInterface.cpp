#include "renderer/core/InternalInterface.h"

#include "renderer/components/cameras/Camera.h"
#include "renderer/components/randomSamplers/PixelSampler.h"

namespace Tessra {

InternalInterface::InternalInterface(Scene* const scene, Abstract::Settings* const settings,
                                     FrameBuffer* const frameBuffer, Abstract::Logger* const logger,
                                     ICore::AdditionalInfo const& additionalInfo, Stats* const stats,
                                     Scheduler* const scheduler)
    : scheduler(scheduler),
      stats(stats),
      scene(scene),
      settings(settings),
      frameBuffer(frameBuffer),
      logger(logger),
      additionalInfo(additionalInfo) {}

InternalInterface::~InternalInterface() = default;

} // namespace Tessra
