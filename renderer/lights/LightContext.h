#pragma once

#include "base/math/Vector2.h"
#include "renderer/lights/ColorPdf.h"
#include "renderer/lights/ShadingPtType.h"
#include "renderer/structs/Pos.h"

#include <cstdint>

namespace Tessra {

// One receiving point as light sampling sees it, with the arrays that a batch of samples is written
// into. Lights read the inputs and write only through the three output pointers.
struct LightContext {
    Pos position;
    // The receiver's unit geometric normal; the zero vector at a point without a surface.
    Dir normal;
    float time = 0.f;
    ShadingPtType pointType = AllDirections;
    // The host scene node of the shaded instance, the key of the include/exclude test; may be null.
    const void* sourceNode = nullptr;
    int threadId = 0;

    // An emitter's shading normal is bent towards its geometric normal when their cosine falls below
    // geometricConeCos, to the angle given by the sine and cosine.
    float geometricConeCos = -1.f;
    float geometricBendSin = 0.f;
    float geometricBendCos = 1.f;
    // The same towards the direction from the emitting point to the receiver; applied first.
    float receiverConeCos = -1.f;
    float receiverBendSin = 0.f;
    float receiverBendCos = 1.f;

    // One random pair in [0, 1)^2 per requested sample.
    const Vector2* randoms = nullptr;
    // Per written sample: the point on the light (a far point in the sample's direction for lights
    // at infinity), the radiance and pdf, and the light's flag byte.
    Pos* outPositions = nullptr;
    ColorPdf* outSamples = nullptr;
    std::uint8_t* outFlags = nullptr;
};

// Whether a receiver that takes light only from its front side sees no light along v (of any
// length): v does not point into the half-space in front of it.
inline bool outsideFrontSide(LightContext const& context, Dir const& v) noexcept {
    return context.pointType == FrontSide && !(dot(context.normal, v) > 0.f);
}

} // namespace Tessra
