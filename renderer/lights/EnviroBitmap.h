#pragma once

#include "base/math/Bitmap.h"
#include "base/math/Pixel.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

class EnviroRadiance;
class Scheduler;

// The size of the environment bitmap for "lights.envResolution" res: res * 1.41 columns of
// res / 1.41 rows, both truncated (1000 gives 1410 x 709).
Pixel enviroBitmapSize(int resolution) noexcept;

// Renders the scene's background into the bitmap: column x stands for the azimuth
// 2 pi (x + 0.5) / W and row y for the propagation height z = 1 - 2 (y + 0.5) / H, so every pixel
// covers the solid angle 4 pi / (W H); the pixel holds the radiance looked up in the negated
// propagation direction from the origin at time 0.5. Columns are filled in parallel on the
// scheduler (50 columns a task), or on the calling thread when `scheduler` is null.
void renderEnviroBitmap(EnviroRadiance const& environment, Scheduler* scheduler, Bitmap<WideRGB, true>& bitmap);

} // namespace Tessra
