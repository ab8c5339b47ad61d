#pragma once

#include "renderer/renderers/AbstractRenderer.h"
#include "renderer/structs/Bucket.h"

#include <atomic>
#include <cstdint>

namespace Tessra {

class FrameBuffer;

// The base of the engines that splat light-to-camera connections into the frame buffer's splatting
// plane (the light tracer and VCM): the frame values their splats read and the steps of the frame
// start that both take. Only the beauty's splatting plane is written: render elements stay black.
//
// Threads: the values are set on the rendering thread before the workers start; the path count is
// counted by the workers and published by any of them, the others are read only while they run.
class SplattingEngine : public Abstract::Renderer {
public:
    explicit SplattingEngine(EngineParts const& parts) : Renderer(parts) {}

    bool needsLighting() const override { return false; }
    bool fillsRenderElements() const override { return false; }

    // The paths counted in this frame, which the splats are weighed by; the light tracer also
    // numbers its paths by it.
    std::int64_t pathCount() const noexcept { return mPathCount.load(std::memory_order_relaxed); }
    // Counts one more path.
    void countPath() noexcept { mPathCount.fetch_add(1); }
    // Publishes the paths counted so far to the frame buffer, whose readouts and dumps weigh the
    // splats by them (FrameBuffer::publishSplatPaths).
    void publishPaths() const noexcept;
    // "image.width" x "image.height": passes and progress count whole images.
    std::int64_t imagePixelCount() const noexcept { return mImagePixelCount; }
    bool cameraIsPerspective() const noexcept { return mCameraIsPerspective; }
    FrameBuffer& frameBuffer() const noexcept { return *parts().solver.frameBuffer; }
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
    std::atomic<std::int64_t> mPathCount{0};
    std::int64_t mImagePixelCount = 0;
    bool mCameraIsPerspective = false;
    Bucket mSplatRegion;
};

} // namespace Tessra
