#pragma once

#include "standalone/tools/sceneGenerator/GeneratedMesh.h"

namespace Tessra::SceneGenerator {

// The meshes of the bundled scene. Z is up; lengths are metres. Every builder is deterministic:
// the same call gives the same mesh, bit for bit, on every run.

// A square of side `size` on the ground plane (z = 0) centred on the origin, facing +Z, split into
// cells x cells quads: 2 cells^2 triangles. Mapping coordinates run from 0 to 1 across it.
GeneratedMesh makeFloor(int cells, float size);

// A tube of radius `tube` along the (2, 3) torus knot of radii 1 and 0.45 around the Z axis:
// 2 x segments x sides triangles, the lowest point at z = 0.
GeneratedMesh makeTorusKnot(int segments, int sides, float tube);

// A closed solid of revolution about +Z shaped as a vase, standing on z = 0 and 2.2 high:
// 2 x sides x (rings - 2) triangles (rings counts the profile rows, both poles included).
GeneratedMesh makeVase(int sides, int rings);

// A flattened sphere of radius 0.25 with a bumpy surface, resting on z = 0:
// 2 x sides x (rings - 2) triangles.
GeneratedMesh makePebble(int sides, int rings);

// A rectangle of width x length centred on the origin in the plane z = 0, facing -Z: 2 triangles.
GeneratedMesh makePanel(float width, float length);

} // namespace Tessra::SceneGenerator
