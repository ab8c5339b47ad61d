/*
 * Builds the cone of the sun's disc and bounds the light it can send to a receiver. The
 * constructor leaves power at 0, so radianceBound is meaningful only after the owning sampler has
 * set it.
 */
#include "renderer/lights/SunCone.h"

#include "renderer/lights/LightMath.h"
#include "renderer/scene/Sun.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

SunCone::SunCone(Sun const& sun) noexcept : axis(-sun.dirTo) {
    auto const [sine, cosine] = LightMath::sinCos(sun.sizeMult * Sun::PROJECTED_HALF_ANGLE);
    cosRadius = cosine;
    sinRadius = sine;
    solidAngle = (1.f - cosRadius) * LightMath::TWO_PI;
}

float SunCone::radianceBound(Dir const& normal, ShadingPtType const type) const noexcept {
    if ((type & 1) == 0) {
        return power;
    }
    float const c = dot(normal, axis);
    float x;
    if (type == FrontSide) {
        if (c > sinRadius) {
            return -1.f;
        }
        x = -c;
    } else {
        x = std::fabs(c);
    }
    // The cosine of the angle reduced by r, by the subtraction formula: cosRadius 0.8, sinRadius
    // 0.6 and x = 0.6 give 0.48 + 0.48 = 0.96. A larger x means that the normal points into the
    // disc, where the bound is the full power.
    if (cosRadius >= x) {
        float const sine = std::sqrt(std::max(0.f, 1.f - x * x));
        return power * std::min(1.f, sine * sinRadius + cosRadius * x);
    }
    return power;
}

} // namespace Tessra
