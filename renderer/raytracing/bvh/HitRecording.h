#pragma once

#include "renderer/structs/Ray.h"

namespace Tessra {

class GeometryGroup;
class SceneInstance;
class ShadeContext;
struct IntersectAllData;

namespace Abstract {
class Primitive;
}

namespace Detail {

// The ray of the context in the instance's object space at the context's time: origin and
// direction through the interpolated world-to-object transform (the direction not normalised, so
// distances keep their meaning), limits and self-hit distance unchanged.
LimitedRay objectSpaceRay(ShadeContext const& context, SceneInstance const& instance);

// Tests one primitive of the instance and records its hit, the rule shared by every group
// structure:
//  - no material for the context's ray type: the primitive is invisible, nothing happens;
//  - closest-hit queries (capacity 0): the hit goes to the context's hit block and blocks;
//  - an opaque material with room in the list: the hit is listed unresolved (INVALID_MTL) and
//    blocks;
//  - any other material: the hit is finalised in the context's hit block; a fully transparent
//    hit (>= 0.999999 in every channel) is dropped unless its material keeps transparent hits,
//    otherwise it is listed, and it blocks when its transparency is 0 in every channel.
// A full list makes room by dropping its farthest entry beyond the new hit (for a transparent hit
// never the entry that blocks the ray at its far limit); a transparent hit for which no entry can
// make room is left out rather than blocking, an opaque one blocks through the context's hit block.
// A blocking hit shortens the far limit of the context's ray and of the object-space ray. Returns
// true when a blocking hit ends the traversal because the list asks to stop at blockers.
bool recordPrimitiveHit(ShadeContext& context, SceneInstance const& instance, GeometryGroup const& group,
                        Abstract::Primitive const& primitive, LimitedRay& objectRay, IntersectAllData& data);

} // namespace Detail

} // namespace Tessra
