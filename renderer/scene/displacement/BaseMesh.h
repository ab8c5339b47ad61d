#pragma once

#include "renderer/scene/displacement/Context.h"

namespace Tessra::Displacement {

// Builds the half-edge mesh from the group's displaced triangles: one mesh vertex per welded group
// vertex (or per corner of an unwelded triangle, on copies of its positions), three half-edges and
// one face per triangle, twins where two triangles run along an edge in opposite directions; then
// vertex normals, UV tangents, frustum flags and the displacement map at every vertex. Stops early
// when the run state is not 0.
template <typename IndexT>
void copyBaseMeshToDisplacementMesh(Context<IndexT>& context);

} // namespace Tessra::Displacement
