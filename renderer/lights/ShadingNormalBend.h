#pragma once

#include "renderer/lights/LightContext.h"
#include "renderer/structs/Pos.h"

namespace Tessra {

// Keeps the unit normal n when its cosine with the unit reference w is at least coneCos; otherwise
// turns it in the plane of n and w, on n's side of w, to the angle of (bendCos, bendSin) from w. A
// normal almost opposite to w (cosine <= -0.999) is replaced by w.
inline Dir bendTowards(Dir const& n, Dir const& w, float const coneCos, float const bendSin,
                       float const bendCos) noexcept {
    float const c = dot(n, w);
    if (c >= coneCos) {
        return n;
    }
    if (c <= -0.999f) {
        return w;
    }
    return bendCos * w + bendSin * normalize(cross(w, cross(n, w)));
}

// The shading normal n of an emitting point X as it is used towards the receiver Q: bent first
// towards the direction from X to Q (flipped to the side of the geometric normal ng), then towards
// ng, by the context's limits.
inline Dir bendShadingNormal(LightContext const& context, Pos const& x, Pos const& q, Dir const& n,
                             Dir const& ng) noexcept {
    Dir w = normalize(q - x);
    if (dot(w, ng) < 0.f) {
        w = -w;
    }
    Dir const towardsReceiver =
        bendTowards(n, w, context.receiverConeCos, context.receiverBendSin, context.receiverBendCos);
    return bendTowards(towardsReceiver, ng, context.geometricConeCos, context.geometricBendSin,
                       context.geometricBendCos);
}

} // namespace Tessra
