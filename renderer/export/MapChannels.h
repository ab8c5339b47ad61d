#pragma once

#include "renderer/scene/SceneGeometry.h"

namespace Tessra {

// The mapping channels that a group's corners hold, as shading reads them: the group's channel
// count when it is set. A host may fill mapping coordinates and indices without setting the count
// (the OBJ reader leaves it unset, -1); shading then reads channel 0 at each corner's mapping
// slot, so such a group holds one channel. A group with an unset count and no mapping coordinates
// holds none.
inline int mapChannelsOf(GeometryGroup const& group) {
    std::int32_t const count = group.getMapChannelCount();
    if (count > 0) {
        return count;
    }
    return group.mapCoordIndices.size() > 0 && group.mapCoords.size() > 0 ? 1 : 0;
}

} // namespace Tessra
