#pragma once

#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/renderers/AbstractRenderer.h"
#include "renderer/structs/Bucket.h"

#include <cstdint>

namespace Tessra {

// The base of the engines that splat light-to-camera connections into the frame buffer's splatting
// plane (the light tracer and VCM): the frame values their splats read and the steps of the frame
// start that both take. Only the beauty's splatting plane is written: render elements stay black.
//
// Threads: the values are set on the rendering thread before the workers start; the path count is
// counted by the workers in the frame buffer (with each chunk's splats), the others are read only
// while they run.
class SplattingEngine : public Abstract::Renderer {
public:
    explicit SplattingEngine(EngineParts const& parts) : Renderer(parts) {}

    bool needsLighting() const override { return false; }
    bool fillsRenderElements() const override { return false; }

    // The paths counted in this frame, which the frame buffer's readouts and dumps weigh the
    // splats by: each chunk's paths are counted with its splats (OrderedSplats::Holder::countPath).
    std::int64_t pathCount() const noexcept { return film().localSplatPaths(); }
    // "image.width" x "image.height": passes and progress count whole images.
    std::int64_t imagePixelCount() const noexcept { return mImagePixelCount; }
    bool cameraIsPerspective() const noexcept { return mCameraIsPerspective; }
    FrameBuffer& frameBuffer() const noexcept { return *parts().solver.frameBuffer; }
    Film& film() const noexcept { return frameBuffer().film(); }
    // The region inside the splatting plane: connections outside it add nothing.
    Bucket const& splatRegion() const noexcept { return mSplatRegion; }

protected:
    // The first step of the frame start: the image's pixel count, the camera's kind and the splat
    // region; no path counted yet, here or in the frame buffer.
    void readSplatFrame();
    // The light check of the frame start: false, after the one warning naming `engine`, when the
    // frame has no light; a lit frame with media gets the notice that `engine` ignores them.
    bool checkLightAndMedia(char const* engine) const;

private:
    std::int64_t mImagePixelCount = 0;
    bool mCameraIsPerspective = false;
    Bucket mSplatRegion;
};

} // namespace Tessra
