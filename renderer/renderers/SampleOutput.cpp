/*
 * Binds references into the frame's parts without copying, so those parts must outlive the result.
 */
#include "renderer/renderers/SampleOutput.h"

#include "renderer/shading/SolverParts.h"

namespace Tessra {

SampleOutput SampleOutput::of(SolverParts const& frame, Film& film) noexcept {
    return SampleOutput{*frame.shading.camera, *frame.imagePreFilter, film, *frame.stats};
}

} // namespace Tessra
