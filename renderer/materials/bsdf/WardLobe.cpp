/*
 * Samples and evaluates an anisotropic Ward reflection lobe through the half vector between wo and
 * the outgoing direction. sampleScatter draws a half vector in the lobe's frame and mirrors wo
 * about it; addTransport rebuilds that vector from each direction and computes the matching
 * density. Both need non-zero roughnesses, since they divide by them.
 */
#include "renderer/materials/bsdf/WardLobe.h"

#include "base/math/MathConstants.h"
#include "renderer/scene/materialModel/BsdfMath.h"

#include <cmath>

namespace Tessra {

bool WardLobe::sampleScatter(Dir const& ng, Dir const& wo, Vector2 const& u, Dir& out) const {
    float const ax = paramU;
    float const ay = paramV;
    float const xi = BsdfMath::TWO_PI * u.y;
    float const px = ax * std::cos(xi);
    float const py = ay * std::sin(xi);
    float const len = std::sqrt(px * px + py * py);
    // Normalising the stretched point gives the sine and cosine of the azimuth in the right
    // quadrant without an arctangent.
    float const cosPhi = px / len;
    float const sinPhi = py / len;
    // Inverts the exponential that addTransport evaluates as e. With both roughnesses 0.5 and u.x
    // = 0.632, the logarithm term is 1 and tan2 is 0.25, a slope of 0.5.
    float const tan2 = -logf(1.f - u.x) / (cosPhi * cosPhi / (ax * ax) + sinPhi * sinPhi / (ay * ay));
    float const cosT = std::sqrt(1.f / (1.f + tan2));
    float const sinT = std::sqrt(tan2) * cosT;
    Dir const h = BsdfMath::toWorld(frame, sinT * cosPhi, sinT * sinPhi, cosT);
    out = BsdfMath::mirror(wo, h);
    return dot(out, normal()) > 0.f && dot(out, ng) > 0.f;
}

void WardLobe::addTransport(Dir const& ng, Dir const& wo, float const s, Iterator<Dir const> dirs, int const n,
                            Iterator<BsdfComponents> values, Iterator<float> pdfs) const {
    Dir const lobeNormal = normal();
    // With wo above the horizon here and d above it below, d + wo cannot vanish and cH stays
    // positive, so the divisions hold.
    if (dot(lobeNormal, wo) <= 0.000001f) {
        return;
    }
    Dir const t = tangent();
    Dir const b = bitangent();
    float const ax = paramU;
    float const ay = paramV;
    float const norm = Math::FOUR_PI * ax * ay;
    for (int i = 0; i < n; ++i) {
        Dir const& d = dirs[i];
        float const cosN = dot(d, lobeNormal);
        if (!(cosN > 0.f && dot(d, ng) > 0.f)) {
            continue;
        }
        Dir const h = normalize(d + wo);
        float const cH = dot(lobeNormal, h);
        float const ht = dot(h, t) / ax;
        float const hb = dot(h, b) / ay;
        float const e = expf(-(ht * ht + hb * hb) / (cH * cH));
        float const hw = dot(h, wo);
        float const cH2 = cH * cH;
        // The factor 1 / (4 hw) that turns a half-vector density into one over directions is split
        // between norm and hw. Value over p is weight x cosN / (hw x cH), in which the exponential
        // cancels.
        float const p = e / (norm * cH2 * cH * hw);
        if (s * p > 0.000001f) {
            values[i].reflect = values[i].reflect + weight * (e * cosN / (norm * hw * hw * cH2 * cH2));
            pdfs[i] += s * p;
        }
    }
}

} // namespace Tessra
