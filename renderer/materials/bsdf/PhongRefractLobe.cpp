/*
 * Samples and evaluates a cosine-power lobe around the refracted direction of wo, or returns that
 * direction itself for a delta lobe. The three methods share refractedAxis, which works from the
 * lobe normal and the relative index in paramV. sampleScatter and addTransport must agree on the
 * density and accept only directions below both normals.
 */
#include "renderer/materials/bsdf/PhongRefractLobe.h"

#include "renderer/scene/materialModel/BsdfMath.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

// The refracted axis of wo through a surface with normal n and relative index eta; the mirror
// direction on total internal reflection (then `internal` is true).
Dir refractedAxis(Dir const& wo, Dir const& n, float const eta, bool& internal) noexcept {
    float const c = dot(wo, n);
    // k is the squared cosine of the refracted angle, by Snell's law. With eta = 0.5 and c = 0.5
    // it is 1 - 0.75 / 0.25 = -2, so no refracted direction exists; for unit vectors this needs
    // eta below 1.
    float const k = 1.f - (1.f - c * c) / (eta * eta);
    internal = k < 0.f;
    if (internal) {
        return 2.f * c * n - wo;
    }
    return normalize(-wo / eta + (c / eta - std::sqrt(k)) * n);
}

} // namespace

template <bool ScaleRadiance>
bool PhongRefractLobe<ScaleRadiance>::sampleScatter(Dir const& ng, Dir const& wo, Vector2 const& u, Dir& out) const {
    float const n = paramU;
    Dir const lobeNormal = normal();
    bool internal;
    Dir const axis = refractedAxis(wo, lobeNormal, paramV, internal);
    float const cosA = powf(1.f - u.x, 1.f / (n + 2.f));
    float const sinA = std::sqrt(std::fmax(0.f, 1.f - cosA * cosA));
    float const phi = BsdfMath::TWO_PI * u.y;
    out = BsdfMath::toWorld(BsdfMath::frameAround(axis), sinA * std::cos(phi), sinA * std::sin(phi), cosA);
    // After total internal reflection the axis lies on the side of wo, so samples near it fail
    // this test.
    return dot(out, lobeNormal) < 0.f && dot(out, ng) < 0.f;
}

template <bool ScaleRadiance>
Dir PhongRefractLobe<ScaleRadiance>::sampleDelta(Dir const&, Dir const& wo, float, WideRGB& w) const {
    float const eta = paramV;
    bool internal;
    Dir const axis = refractedAxis(wo, normal(), eta, internal);
    // Light reflected internally stays in its medium and keeps its radiance, so only a real
    // crossing is scaled; eta = 1.5 gives 1 / 2.25 = 0.444.
    w = ScaleRadiance && !internal ? weight * (1.f / (eta * eta)) : weight;
    return axis;
}

template <bool ScaleRadiance>
void PhongRefractLobe<ScaleRadiance>::addTransport(Dir const& ng, Dir const& wo, float const s,
                                                   Iterator<Dir const> dirs, int const n,
                                                   Iterator<BsdfComponents> values, Iterator<float> pdfs) const {
    float const exponent = paramU;
    float const eta = paramV;
    Dir const lobeNormal = normal();
    bool internal;
    Dir const axis = refractedAxis(wo, lobeNormal, eta, internal);
    float const c = (exponent + 2.f) / BsdfMath::TWO_PI;
    // f is 0 up to roughness 1/6 and 1 from 5/6 on, so the fourth power keeps the floor at 0.2 for
    // all but rough lobes. Roughness 0.5 gives f = 0.5 and at most 0.0625, hence 0.2; roughness
    // 0.9 with a cosine of 0.8 gives 0.8.
    float const f = std::clamp(1.5f * roughness() - 0.25f, 0.f, 1.f);
    float const floorCos = std::fmax(0.2f, f * f * f * f * dot(wo, lobeNormal));
    float const scale = ScaleRadiance ? 1.f / (eta * eta) : 1.f;
    for (int i = 0; i < n; ++i) {
        Dir const& d = dirs[i];
        float const cosN = dot(d, lobeNormal);
        float const cosT = dot(d, axis);
        if (!(cosN < 0.f && cosT > 0.f && dot(d, ng) < 0.f)) {
            continue;
        }
        float const v = c * powf(cosT, exponent);
        float const p = v * cosT;
        if (s * p > 0.000001f) {
            float const absCos = -cosN;
            // The cosine cancels while it is at least floorCos; below that the value falls
            // linearly to 0 at the horizon. With a floor of 0.2, a cosine of 0.1 halves it.
            values[i].refract = values[i].refract + weight * (v * absCos / std::fmax(floorCos, absCos) * scale);
            pdfs[i] += s * p;
        }
    }
}

// The header declares both instantiations extern, so the code for them has to be generated here.
template class PhongRefractLobe<true>;
template class PhongRefractLobe<false>;

} // namespace Tessra
