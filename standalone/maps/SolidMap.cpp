#include "standalone/maps/SolidMap.h"

#include "renderer/structs/Dir.h"

namespace Tessra {

namespace {

constexpr float THIRD = 0.33333334f;

} // namespace

Rgb SolidMap::evalColor(IShadeContext const& /*context*/, TextureCache* /*cache*/, float& alpha) const {
    alpha = 1.f;
    return mColour;
}

float SolidMap::evalMono(IShadeContext const& /*context*/, TextureCache* /*cache*/, float& alpha) const {
    alpha = 1.f;
    return mColour.r * THIRD + mColour.g * THIRD + mColour.b * THIRD;
}

Dir SolidMap::evalBump(IShadeContext const& /*context*/, TextureCache* /*cache*/) const {
    return Dir(0.f, 0.f, 0.f);
}

} // namespace Tessra
