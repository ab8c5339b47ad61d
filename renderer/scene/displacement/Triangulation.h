#pragma once

#include "renderer/scene/displacement/Context.h"

namespace Tessra::Displacement {

// In parallel over the faces that existed when the pass began: cuts every face that received new
// vertices on its edges back into triangles by fixed patterns (one, two or three new vertices),
// keeping the links and twins consistent and the faces' orientation, and sets the frustum flag of
// every face made or changed.
template <typename IndexT>
void triangulateFaces(Context<IndexT>& context);


// In parallel over the vertices: moves every group-array entry of each vertex by the displacement
// its map value gives, in group space.
template <typename IndexT>
void displaceVertices(Context<IndexT>& context);

} // namespace Tessra::Displacement
