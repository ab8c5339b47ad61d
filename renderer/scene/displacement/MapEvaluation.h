#pragma once

#include "renderer/scene/displacement/Context.h"
#include "renderer/scene/displacement/DisplacementContext.h"

namespace Tessra::Displacement {

// Evaluates the displacement map of the vertex's base triangle at the vertex and stores the raw
// result: in scalar mode the amount (the direction stays), in the vector modes the displacement
// vector (object space, or the tangent frame turned into object space) with amount 0.
template <typename IndexT>
void evalDisplacementMap(Vertex<IndexT>& vertex, Context<IndexT>& context, int threadIndex);

// In parallel over the vertices that the last split made: evaluates the map there and blends the
// result with the value the split interpolated by the relative size of the edge the vertex was made
// on (the interpolated value up to size 1, the evaluated one from size 2), so that detail fades in.
template <typename IndexT>
void evalDisplacementMapForNewVertices(Context<IndexT>& context);

// A shading context for the pass with the group, camera, transform and filter size filled in.
template <typename IndexT>
DisplacementContext makeDisplacementContext(const Context<IndexT>& context, int threadIndex);

// The unit world-space shading normal at a corner: the base triangle's corner normals blended at
// the corner's barycentric coordinates, through the normal transform.
template <typename IndexT>
Dir cornerShadingNormal(const Context<IndexT>& context, const HalfEdge<IndexT>& corner);

// The calling worker's index, 0 when the caller is no worker.
int workerIndex();

} // namespace Tessra::Displacement
