#pragma once

#include "renderer/renderers/AbstractRenderer.h"
#include "renderer/structs/Bucket.h"

#include <atomic>
#include <cstdint>

namespace Tessra {

class FrameBuffer;

// The base of the engines that splat light-to-camera connections into the frame buffer's splatting
// plane (the light tracer and VCM): the frame fields their splats read and the steps of the frame
// start that both take. Only the beauty's splatting plane is written: render elements stay black.
//
// Threads: the fields are set on the rendering thread before the workers start; pathCount is
// counted by the workers, the others are read only while they run.
class SplattingEngine : public Abstract::Renderer {
public:
    explicit SplattingEngine(FrameView* frame) : Renderer(frame) {}

    bool needsLighting() const override { return false; }
    bool fillsRenderElements() const override { return false; }

    // The current splatting coefficient: the image's pixel count over the paths counted, 0 before
    // the first.
    float coefficient() const noexcept;

    // The paths counted for the coefficient in this frame; the light tracer also numbers its paths
    // by it.
    std::atomic<std::int64_t> pathCount{0};
    // "image.width" x "image.height": passes, progress and the coefficient count whole images.
    std::int64_t imagePixelCount = 0;
    bool cameraIsPerspective = false;
    FrameBuffer* frameBuffer = nullptr;
    // The region inside the splatting plane: connections outside it add nothing.
    Bucket splatRegion;

protected:
    // The first step of the frame start: the frame buffer, the image's pixel count, the camera's
    // kind and the splat region; no path counted yet.
    void readSplatFrame();
    // The light check of the frame start: false, after the one warning naming `engine`, when the
    // frame has no light; a lit frame with media gets the notice that `engine` ignores them.
    bool checkLightAndMedia(char const* engine) const;
};

} // namespace Tessra
