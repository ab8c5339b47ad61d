#include "renderer/renderers/SampleOutput.h"

#include "renderer/shading/SolverParts.h"

namespace Tessra {

SampleOutput SampleOutput::of(SolverParts const& frame, FrameBuffer& frameBuffer) noexcept {
    return SampleOutput{*frame.shading.camera, *frame.imagePreFilter, frameBuffer, *frame.stats};
}

} // namespace Tessra
