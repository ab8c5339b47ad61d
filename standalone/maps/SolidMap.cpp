#include "standalone/maps/SolidMap.h"

#include "renderer/structs/Dir.h"
#include "standalone/maps/MapWriter.h"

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

bool SolidMap::writeElement(MapWriter& writer) const {
    // The parser reads a "solid" map as its colour without a map object, which evaluates alike.
    writer.classWord(L"solid");
    writer.elementValue(mColour);
    return true;
}

} // namespace Tessra
