/*
 * Samples and evaluates an anisotropic glossy reflection lobe built on half vectors, with paramU
 * and paramV as exponents along the tangent and bitangent. Sampling draws a half vector and
 * mirrors wo about it; evaluation computes the density of that same choice and derives the
 * reflected value from it. The two must change together, or the densities no longer match the
 * samples.
 */
#include "renderer/materials/bsdf/AshikhminLobe.h"

#include "renderer/scene/materialModel/BsdfMath.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

bool AshikhminLobe::sampleScatter(Dir const& ng, Dir const& wo, Vector2 const& u, Dir& out) const {
    float const nu = paramU;
    float const nv = paramV;
    float const xi = BsdfMath::TWO_PI * u.y;
    float const px = std::sqrt(nv + 1.f) * std::cos(xi);
    float const py = std::sqrt(nu + 1.f) * std::sin(xi);
    float const len = std::sqrt(px * px + py * py);
    float const cosPhi = px / len;
    float const sinPhi = py / len;
    float const e = nu * cosPhi * cosPhi + nv * sinPhi * sinPhi;
    // A higher exponent pulls the half vector to the normal: for u.x = 0.5, e = 0 gives a cosine
    // of 0.5 and e = 99 about 0.993.
    float const cosT = powf(1.f - u.x, 1.f / (e + 1.f));
    float const sinT = std::sqrt(std::fmax(0.f, 1.f - cosT * cosT));
    Dir const h = BsdfMath::toWorld(frame, sinT * cosPhi, sinT * sinPhi, cosT);
    out = BsdfMath::mirror(wo, h);
    return dot(out, normal()) > 0.f && dot(out, ng) > 0.f;
}

void AshikhminLobe::addTransport(Dir const& ng, Dir const& wo, float const s, Iterator<Dir const> dirs, int const n,
                                 Iterator<BsdfComponents> values, Iterator<float> pdfs) const {
    Dir const lobeNormal = normal();
    Dir const t = tangent();
    Dir const b = bitangent();
    float const nu = paramU;
    float const nv = paramV;
    // sqrt((nu + 1)(nv + 1)) / (8 pi) through the reciprocal square root and reciprocal estimates.
    __m128 const product = _mm_set_ss((nu + 1.f) * (nv + 1.f));
    float const k = _mm_cvtss_f32(_mm_rcp_ss(_mm_rsqrt_ss(product))) / 25.132742f;
    // Roughness up to 1/6 gives f = 0, which makes the cosines in the value cancel. At roughness
    // 0.5 and dot(lobeNormal, wo) = 0.8 the floor is 0.0625 x 0.8 = 0.05, so a cosN of 0.02 scales
    // the value by 0.4.
    float const f = std::clamp(1.5f * roughness() - 0.25f, 0.f, 1.f);
    float const floorCos = f * f * f * f * dot(lobeNormal, wo);
    for (int i = 0; i < n; ++i) {
        Dir const& d = dirs[i];
        float const cosN = dot(d, lobeNormal);
        if (!(cosN > 0.000001f)) {
            continue;
        }
        Dir const h = normalize(d + wo);
        float const cH = std::fmin(1.f, dot(lobeNormal, h));
        float const s2 = std::fmax(0.000001f, 1.f - cH * cH);
        float const ht = dot(h, t);
        float const hb = dot(h, b);
        float const e = (nu * ht * ht + nv * hb * hb) / s2;
        if (!(cH > 0.f)) {
            continue;
        }
        // The density of the half vector converted to that of the mirrored direction; the factor 4
        // of this conversion is already in k.
        float const p = k * powf(cH, e) / dot(h, wo);
        if (!(s * p > 0.000001f && dot(d, ng) > 0.f)) {
            continue;
        }
        values[i].reflect = values[i].reflect + weight * (cosN * p / std::fmax(floorCos, cosN));
        pdfs[i] += s * p;
    }
}

} // namespace Tessra
