#pragma once

#include "renderer/structs/Rgb.h"
#include "standalone/maps/MapBase.h"

namespace Tessra {

// A map of one constant colour, for inputs that need a map object where the scene gives a plain
// colour. Immutable; made with makeSharedPtr<SolidMap>(colour).
class SolidMap : public MapBase {
public:
    explicit SolidMap(Rgb const& colour) : MapBase("SolidMap", {}), mColour(colour) {}

    // The colour, with alpha 1.
    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // The mean of the three channels, with alpha 1.
    float evalMono(IShadeContext const& context, TextureCache* cache, float& alpha) const override;
    // The zero direction: a constant never perturbs a normal.
    Dir evalBump(IShadeContext const& context, TextureCache* cache) const override;

    Rgb const& colour() const noexcept { return mColour; }

private:
    bool writeElement(MapWriter& writer) const override;

    Rgb mColour;
};

} // namespace Tessra
