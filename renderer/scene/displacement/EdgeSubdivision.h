#pragma once

#include "base/common/StaticArray.h"
#include "renderer/scene/displacement/Context.h"

namespace Tessra::Displacement {

// Decides, face by face in parallel, which edges are still too long and where each is to be split;
// faces within the limit are finished, faces over which the map is flat are marked so. An edge
// between two faces that are both still refined is split only when both want it. True when some
// face wanted splitting.
template <typename IndexT>
bool evaluateEdgesForSubdivision(Context<IndexT>& context);

// Splits every marked edge once, at the split point of its lower-indexed marked half-edge.
template <typename IndexT>
void splitEdges(Context<IndexT>& context);

// Splits the half-edge edge[0] from ends[0] to ends[1] (and its twin edge[1], when it has an
// element) at fraction t from ends[0]: a new vertex with the interpolated direction, amount,
// position and map coordinates, and a new half-edge on each side.
template <typename IndexT>
void splitEdge(const StaticArray<MeshRecord<IndexT, Vertex>, 2>& ends,
               const StaticArray<MeshRecord<IndexT, HalfEdge>, 2>& edge, float t, Context<IndexT>& context);

// The split fraction of an edge that would need n = ceil(ratio * factor) pieces: the piece boundary
// nearest the middle, the shorter part towards the start.
float splitFraction(float ratio, float factor);

} // namespace Tessra::Displacement
