#pragma once

#include "renderer/scene/displacement/Context.h"

namespace Tessra::Displacement {

// Turns every face of the mesh that does not touch water into a triangle primitive of the group
// (animated when the vertices have time samples), with new shading normals: one flat normal per
// face, or, with smoothed normals and a smoothing mask, normals shared across faces by the masks
// and bent by the base mesh's smoothing. Faces that collapsed to no area are dropped. Stops between
// faces when the run state is not 0, keeping the primitives appended so far.
template <typename IndexT>
void copyDisplacementMeshToBaseMesh(Context<IndexT>& context);

} // namespace Tessra::Displacement
