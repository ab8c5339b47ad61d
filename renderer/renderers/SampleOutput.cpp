#include "renderer/renderers/SampleOutput.h"

#include "renderer/frame/FrameView.h"

namespace Tessra {

SampleOutput SampleOutput::of(FrameView const& frame, FrameBuffer& frameBuffer) noexcept {
    return SampleOutput{*frame.camera, *frame.imagePreFilter, frameBuffer, *frame.stats};
}

} // namespace Tessra
