/*
 * Supplies a lens model without depth of field: the lens is the animated camera position itself,
 * so sampling disregards the lens sample and yields that position with unit weight.
 */
#pragma once

#include "base/math/Vector2.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/cameras/LensPoint.h"
#include "renderer/structs/AnimatedType.h"

namespace Tessra {

// The pinhole lens: every ray starts at the camera position.
class NoDof {
public:
    using Lens = AnimatedType<Pos>;

    static constexpr bool PINHOLE = true;

    // The key count goes unused because the assigned origin brings its own keys.
    static void buildLens(CameraData const& data, int, Lens& lens) { lens = data.origin; }

    void build(CameraData const&, Lens const&) noexcept {}

    LensPoint sampleLens(Lens const& lens, Vector2 const&, float const time) const noexcept {
        return {lens.evaluate(time), unitWeight()};
    }

    Pos centre(Lens const& lens, float const time) const noexcept { return lens.evaluate(time); }
};

} // namespace Tessra
