#pragma once

#include "base/common/StaticArray.h"
#include "renderer/structs/Pos.h"

#include <cstdint>

namespace Tessra {

// The studio set of the material preview in table units: a set 4000 units wide, z up, the camera
// looking along +y. One table unit is `sceneScale` / 500 scene units. The tables are filled once
// when the library is loaded and never change.

// The corners of one backdrop triangle or light triangle: three vertex, three normal and three
// map-coordinate indices into the tables below.
struct PreviewFace {
    StaticArray<std::int32_t, 3> vertex;
    StaticArray<std::int32_t, 3> normal;
    StaticArray<std::int32_t, 3> mapCoord;
};

// Points along the backdrop's profile, from the front edge of the floor (0) to the top of the
// back wall (18).
inline constexpr int PREVIEW_PROFILE_POINTS = 19;
inline constexpr int PREVIEW_VERTEX_COUNT = 46;
inline constexpr int PREVIEW_NORMAL_COUNT = PREVIEW_PROFILE_POINTS + 2;
inline constexpr int PREVIEW_MAP_COORD_COUNT = 44;
inline constexpr int PREVIEW_FACE_COUNT = 40;
// Rows of FACES: 0 to 35 the backdrop, then two rows per light.
inline constexpr int PREVIEW_BACKDROP_FACES = 36;
inline constexpr int PREVIEW_KEY_LIGHT_FIRST_FACE = 36;
inline constexpr int PREVIEW_FILL_LIGHT_FIRST_FACE = 38;

// Positions in VERTICES: the backdrop's left edge (x = -2000, profile points 0 to 18), the key
// light's corners K0 to K3, the fill light's corners, the right edge (x = +2000).
inline constexpr int PREVIEW_LEFT_EDGE_FIRST = 0;
inline constexpr int PREVIEW_KEY_LIGHT_FIRST = 19;
inline constexpr int PREVIEW_FILL_LIGHT_FIRST = 23;
inline constexpr int PREVIEW_RIGHT_EDGE_FIRST = 27;
inline constexpr int PREVIEW_LIGHT_CORNERS = 4;

// Profile point k in the (y, z) plane; points 1 to 17 lie on the quadratic curve from (1000, 0)
// through (2000, 0) to (2000, 1000).
Pos previewProfilePoint(int k);

extern StaticArray<Pos, PREVIEW_VERTEX_COUNT> const VERTICES;
// The smooth normals of the profile points (same positions as the profile), then the key light's
// and the fill light's normal.
extern StaticArray<Dir, PREVIEW_NORMAL_COUNT> const NORMALS;
// Map coordinates (u, v, w): the floor projection of both edges' points 0 to 9, the wall
// projection of points 9 to 18, then the light corners' (0, 0), (0, 1), (1, 0), (1, 1).
extern StaticArray<Pos, PREVIEW_MAP_COORD_COUNT> const TVERTICES;
extern StaticArray<PreviewFace, PREVIEW_FACE_COUNT> const FACES;
extern Pos const KEY_LIGHT_CENTER;
extern Pos const FILL_LIGHT_CENTER;

} // namespace Tessra
