#pragma once

#include "renderer/scene/displacement/Context.h"

namespace Tessra::Displacement {

// Cuts scalar-displaced surfaces at their triangles' water level: marks the vertices whose map value
// lies below it, splits every edge that crosses it exactly at the crossing, triangulates again and
// marks every face that touches a marked vertex, which the copy-back then leaves out.
template <typename IndexT>
void processWaterLevel(Context<IndexT>& context);

} // namespace Tessra::Displacement
