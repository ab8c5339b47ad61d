#pragma once

#include "base/common/Object.h"
#include "base/math/Bitmap.h"
#include "renderer/api/ExcludedNodes.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Rgb.h"

namespace Tessra {

// The sun of a scene, edited in place by the host. Copies are deep: the texture's pixels and the
// node list are copied with the rest.
class Sun : public Object {
public:
    // The sun's angular radius at size multiplier 1, in radians.
    static constexpr float PROJECTED_HALF_ANGLE = 0.0044505894f;

    // Unit direction towards the sun.
    Dir dirTo{0.f, 0.f, 1.f};
    // Radiance of the disc, linear RGB.
    Rgb color;
    // Multiplier of the disc's angular radius.
    float sizeMult = 1.f;
    // The scene has a sun.
    bool active = false;
    bool visibleDirect = true;
    bool visibleReflect = true;
    bool visibleRefract = true;
    // The sun is rendered by its own light, so the sky draws no disc.
    bool separateLight = true;
    // The disc's radiance comes from `texture` rather than from `color`.
    bool textured = false;
    // The disc's radiance, linear RGB; texel (i, j) at index i * height + j (see SunDisc.h).
    Bitmap<Rgb, true> texture;
    // The scene nodes the sun lights or leaves out.
    ExcludedNodes excludedNodes;
};

} // namespace Tessra
