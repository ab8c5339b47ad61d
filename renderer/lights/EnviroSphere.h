#pragma once

#include "base/math/Vector2.h"
#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"

namespace Tessra {

// The sphere on which the lights at infinity are placed: around the scene's bounding box (its
// half diagonal grown by 5 %), or the unit sphere at the origin when the scene holds no geometry.
void enviroBoundingSphere(BoundingBox<Pos> const& sceneBox, Pos& center, float& radius) noexcept;

// The start point of a photon of propagation direction d: the point (w, z) of the unit square
// mapped to the unit disc (the concentric map of Shirley and Chiu), placed on the disc of the
// sphere's radius perpendicular to d that touches the sphere on the side the light comes from.
Pos enviroDiscPoint(Pos const& center, float radius, Dir const& d, Vector2 const& square) noexcept;

} // namespace Tessra
