#pragma once

#include "renderer/raytracing/embree/TessraRTCRay.h"

namespace Tessra {

class GeometryGroup;
class SceneInstance;
class HitGeometry;

namespace Abstract {
class Material;
class Primitive;
} // namespace Abstract

// The hit rules that the Embree callbacks apply to one candidate hit of a query.
namespace Detail {

// Whether every hit of the material blocks a shadow ray: it is opaque (false for null, a surface
// hidden from the ray type).
bool blocksShadowRays(Abstract::Material const* material) noexcept;

// Whether the hit of the instance's primitive is already in the query's list.
bool isListed(TessraRTCRay const& query, Abstract::Primitive const* primitive, SceneInstance const* instance) noexcept;

// Frees one entry of a full list: sorts it by distance and moves the farthest entry over the most
// transparent resolved entry between the nearest and the farthest (ties go to the farther one).
// When no such entry exists the farthest entry is dropped, so that the new hit is still listed as
// what it is and a transparent surface never turns into a blocker.
void mergeFullList(TessraRTCRay& query) noexcept;

// Records the candidate hit with its material (not null) and tells whether Embree accepts it as a
// hit (true) or goes on behind it (false). Closest-hit queries and full lists take every hit into
// the context's hit block; opaque materials enter the list unresolved and block; other hits are
// finalised and listed unless fully transparent, and block only where nothing passes.
bool recordHit(TessraRTCRay& query, Abstract::Material* material, Abstract::Primitive const* primitive,
               GeometryGroup const* group, SceneInstance const* instance, HitGeometry const& geometry);

} // namespace Detail

} // namespace Tessra
