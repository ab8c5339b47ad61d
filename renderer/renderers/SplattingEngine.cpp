/*
 * Sets up a frame for engines that splat: caches the image values and clipped region their workers
 * read, and checks for light and media.
 */
#include "renderer/renderers/SplattingEngine.h"

#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/cameras/Camera.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/renderers/FrameContents.h"
#include "renderer/renderers/PixelList.h"

namespace Tessra {

void SplattingEngine::readSplatFrame() {
    Pixel const image = settings().getImageSize();
    // Widened before multiplying: 65536 x 65536 pixels give 4294967296, which a 32-bit int cannot
    // hold.
    mImagePixelCount = std::int64_t(image.x) * std::int64_t(image.y);
    mCameraIsPerspective = parts().solver.shading.camera->isPerspective();
    film().startFrame();
    // Splatting::pixelAt needs a region that lies inside the plane, hence the clip.
    mSplatRegion = clipToImage(region, film().splatPlaneSize());
}

bool SplattingEngine::checkLightAndMedia(char const* const engine) const {
    if (!FrameContents::hasLight(parts().solver)) {
        FrameContents::warnNoLight(parts().solver, engine);
        return false;
    }
    // Reached only with light, so an unlit frame gets no media notice.
    if (FrameContents::hasMedia(parts().solver) && logger()) {
        log(LogMessage(LogMessage::Type::Notice,
                       String("The ") + String(engine) + String(" ignores participating media and volume shaders")));
    }
    return true;
}

} // namespace Tessra
