#pragma once

#include "base/math/Bitmap.h"
#include "base/math/Float4.h"
#include "renderer/lights/ShadingPtType.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

// The irradiance of the environment bitmap on a surface of any normal, from the projection of its
// luminance onto the first nine spherical harmonics, as the quadratic form E(n) = m^T M m with
// m = (n, 1) (Ramamoorthi and Hanrahan, "An efficient representation for irradiance environment
// maps", 2001). Empty (every value not a number) until built.
class EnviroIrradiance {
public:
    EnviroIrradiance() noexcept;

    // Projects the W x H bitmap (pixel (x, y) for the propagation direction of the cell's centre)
    // onto the harmonics and forms the matrix. A bitmap without pixels gives the zero estimate.
    static EnviroIrradiance fromBitmap(Bitmap<WideRGB, true> const& bitmap);

    // E(n) for a unit normal.
    float irradiance(Dir const& normal) const noexcept;

    // The bound of a surface point: E(n) for FrontSide, (E(n) + E(-n)) / 2 for any other surface.
    float surfaceBound(Dir const& normal, ShadingPtType type) const noexcept;

    Float4 const& row(int const index) const noexcept { return mRows[index]; }

private:
    Float4 mRows[4];
    // Row 3 times 2: E(-n) = (n, -1) . (M m - 2 row3) with m = (n, 1).
    Float4 mRow3Twice;
};

} // namespace Tessra
