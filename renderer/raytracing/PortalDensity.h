#pragma once

#include "renderer/structs/PortalTriangle.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace Detail {

// The density per solid angle with which the portal light would choose the unit direction from
// the origin, for a hit at the distance: from the solid angle of the triangle projected onto the
// unit sphere where that is well defined, else from the area density converted at the hit. A
// direction in the plane of the projected triangle (a zero denominator) takes the area form.
inline float portalDensity(PortalTriangle const& light, Pos const& origin, Dir const& direction,
                           float const hitDistance) noexcept {
    Dir const u0 = light.p0 - origin;
    Dir const a = normalize(u0);
    Dir const b = normalize(u0 + light.edge1);
    Dir const c = normalize(u0 + light.edge2);
    Dir const n = cross(b - a, c - a);
    float const l = length(n);
    if (l > 1e-6f) {
        Dir const unit = n / l;
        float const cosine = dot(unit, direction);
        if (cosine != 0.f) {
            float const k = dot(a, unit) / cosine;
            if (k > 0.01f && std::isfinite(k)) {
                return k * k / std::max(1e-6f, std::fabs(cosine)) / (0.5f * l);
            }
        }
    }
    return hitDistance * hitDistance / std::max(1e-6f, std::fabs(dot(direction, light.normal))) * light.invArea;
}

} // namespace Detail

} // namespace Tessra
