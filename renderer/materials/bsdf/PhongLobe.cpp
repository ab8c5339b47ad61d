/*
 * Samples and evaluates a cosine-power lobe around the mirror direction of wo. sampleScatter draws
 * directions with the density that addTransport computes, so a change to one needs the matching
 * change in the other. Both accept only directions strictly above the lobe normal's horizon and
 * that of ng.
 */
#include "renderer/materials/bsdf/PhongLobe.h"

#include "renderer/scene/materialModel/BsdfMath.h"

#include <cmath>

namespace Tessra {

bool PhongLobe::sampleScatter(Dir const& ng, Dir const& wo, Vector2 const& u, Dir& out) const {
    float const n = paramU;
    Dir const lobeNormal = normal();
    Dir const r = BsdfMath::mirror(wo, lobeNormal);
    // Inverts the distribution of the density (n + 2) / (2 pi) x cosA^(n + 1). With n = 2 and u.x
    // = 0.9375, cosA = 0.0625^(1/4) = 0.5.
    float const cosA = powf(1.f - u.x, 1.f / (n + 2.f));
    float const sinA = std::sqrt(std::fmax(0.f, 1.f - cosA * cosA));
    float const phi = BsdfMath::TWO_PI * u.y;
    out = BsdfMath::toWorld(BsdfMath::frameAround(r), sinA * std::cos(phi), sinA * std::sin(phi), cosA);
    return dot(out, lobeNormal) > 0.f && dot(out, ng) > 0.f;
}

void PhongLobe::addTransport(Dir const& ng, Dir const& wo, float const s, Iterator<Dir const> dirs, int const n,
                             Iterator<BsdfComponents> values, Iterator<float> pdfs) const {
    float const exponent = paramU;
    Dir const lobeNormal = normal();
    Dir const r = BsdfMath::mirror(wo, lobeNormal);
    float const c = (exponent + 2.f) / BsdfMath::TWO_PI;
    for (int i = 0; i < n; ++i) {
        Dir const& d = dirs[i];
        float const cosN = dot(d, lobeNormal);
        float const cosR = dot(d, r);
        // A positive cosR also keeps powf from a negative base, which gives NaN for a fractional
        // exponent.
        if (!(cosN > 0.f && cosR > 0.f && dot(d, ng) > 0.f)) {
            continue;
        }
        float const v = c * powf(cosR, exponent);
        float const p = v * cosR;
        // Value and density are skipped together, so no value is left without its density.
        if (s * p > 0.000001f) {
            values[i].reflect = values[i].reflect + weight * (v * cosN);
            pdfs[i] += s * p;
        }
    }
}

} // namespace Tessra
