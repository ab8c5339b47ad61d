#pragma once

#include "base/io/FilePath.h"

namespace Tessra::SceneGenerator {

// The bitmaps of the bundled scene, drawn from formulas so that every run writes the same files.

// The floor texture: 8 x 8 stone tiles of slightly varied tints between light grout lines,
// 512 x 512 pixels, written by the image writer in the format of the path's extension (PNG).
void writeTileTexture(FilePath const& path);

// The environment: a sky and a ground in the spherical (latitude-longitude) projection, the
// zenith on the top row, with a bright warm glow, 512 x 256 pixels of linear radiance written as a
// flat (not run-length encoded) Radiance picture.
void writeSkyRadiance(FilePath const& path);

// The splash picture, 600 x 300 pixels, written in the format of the path's extension (JPEG).
void writeSplash(FilePath const& path);

} // namespace Tessra::SceneGenerator
