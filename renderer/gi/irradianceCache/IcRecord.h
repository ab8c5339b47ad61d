#pragma once

#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/WideRGB.h"

#include <cstddef>

namespace Tessra {

// One irradiance-cache record: the irradiance at a surface point for one side of it, its gradients
// and the radius within which it may be reused. A plain 128-byte value; the cache file stores it
// byte for byte, so the layout below is the file's. A default record is all zero, reserved bytes
// included.
struct alignas(16) IcRecord {
    // The shading point.
    Pos position;
    // The unit normal of the side the record covers: the shading normal for the front side, its
    // negation for the back side.
    Dir normal;
    // The mean incoming radiance over the side's hemisphere (the irradiance divided by pi), in the
    // wide working gamut; all four lanes are interpolated.
    WideRGB irradiance;
    float reserved0[4] = {};
    // The change of the irradiance, relative to it, per radian of normal rotation about the axis
    // (old normal x new normal); zero when "gi.ic.useRotGrad" is off.
    Dir rotGradient;
    // The change of the irradiance, relative to it, per world unit of translation; zero when
    // "gi.ic.useTransGrad" is off.
    Dir transGradient;
    float reserved1 = 0.f;
    // The radius of validity the interpolation weights use, in world units.
    float radius = 0.f;
    // The distance to the surroundings estimated from the record's own hemisphere samples.
    float hitDistance = 0.f;
    // The smallest and largest radius allowed at the point.
    float minRadius = 0.f;
    float maxRadius = 0.f;
    float reserved2[3] = {};
};

static_assert(sizeof(IcRecord) == 128);
static_assert(offsetof(IcRecord, normal) == 16 && offsetof(IcRecord, irradiance) == 32 &&
              offsetof(IcRecord, rotGradient) == 64 && offsetof(IcRecord, transGradient) == 80 &&
              offsetof(IcRecord, radius) == 100 && offsetof(IcRecord, hitDistance) == 104 &&
              offsetof(IcRecord, minRadius) == 108 && offsetof(IcRecord, maxRadius) == 112);

} // namespace Tessra
