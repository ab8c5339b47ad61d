/*
 * Samples and evaluates an anisotropic GGX reflection lobe with Smith masking, with paramU and
 * paramV as the roughness along tangent and bitangent. Sampling picks a microfacet normal visible
 * from wo and mirrors wo about it. Evaluation adds the density of that sampling to the pdfs, and
 * the same density times further factors to the values, so a change to the sampling has to be
 * carried into the evaluation.
 */
#include "renderer/materials/bsdf/GgxSmithLobe.h"

#include "renderer/scene/materialModel/BsdfFlags.h"
#include "renderer/scene/materialModel/BsdfMath.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace Tessra {

namespace {

// The Smith masking term of a direction in the lobe frame.
float smithG1(Dir const& v, float const ax, float const ay) noexcept {
    float const z2 = v.z * v.z;
    if (z2 >= 0.999f) {
        return 1.f;
    }
    // At 45 degrees with ax = ay = 0.5, a2 is 0.25 and the term about 0.94. addTransport rules out
    // a zero z before both of its calls.
    float const a2 = (ax * ax * v.x * v.x + ay * ay * v.y * v.y) / z2;
    return 2.f / (1.f + std::sqrt(1.f + a2));
}

// The slopes of a visible microfacet normal in the stretched configuration of incidence tan(theta).
Vector2 sampleSlopes(float const tanTheta, bool const normalIncidence, Vector2 const& u) noexcept {
    // Seen head-on the slopes are rotationally symmetric, and the general branch would divide by a
    // tanTheta of zero.
    if (normalIncidence || tanTheta < 0.0001f) {
        float const rho = std::sqrt(std::fmax(0.f, u.x / (1.f - u.x)));
        float const phi = BsdfMath::TWO_PI * u.y;
        return {rho * std::cos(phi), rho * std::sin(phi)};
    }
    float const g = std::sqrt(1.f + tanTheta * tanTheta);
    float a = u.x * (1.f + g) - 1.f;
    // An a of 1 or -1 would make q infinite. u.x = 0 gives a = -1, which is moved to -0.999999.
    if (std::fabs(a) == 1.f) {
        a -= std::copysign(0.000001f, a);
    }
    float const q = 1.f / (a * a - 1.f);
    float const disc = std::sqrt(std::fmax(0.f, tanTheta * tanTheta * q * q - (a * a - tanTheta * tanTheta) * q));
    float const x1 = tanTheta * q - disc;
    float const x2 = tanTheta * q + disc;
    float const sx = (a < 0.f || x2 > 1.f / tanTheta) ? x1 : x2;

    float sign;
    float v;
    // One number picks the side and is then stretched to fill [0, 1]: 0.75 gives sign 1 and v =
    // 0.5, 0.25 gives sign -1 and v = 0.5.
    if (u.y > 0.5f) {
        sign = 1.f;
        v = 2.f * (u.y - 0.5f);
    } else {
        sign = -1.f;
        v = 2.f * (0.5f - u.y);
    }
    float const z = (((-0.3657289f * v + 0.79023504f) * v - 0.42496583f) * v + 0.00015299885f) /
                    ((((0.16950782f * v - 0.39720353f) * v - 0.23250054f) * v + 1.f) * v - 0.53982586f);
    return {sx, sign * z * std::sqrt(1.f + sx * sx)};
}

} // namespace

bool GgxSmithLobe::sampleScatter(Dir const& ng, Dir const& wo, Vector2 const& u, Dir& out) const {
    float const ax = paramU;
    float const ay = paramV;
    Dir const lobeNormal = normal();
    // Scaling by the roughness turns the problem into one of unit roughness; the sampled slopes
    // are multiplied by ax and ay afterwards to undo it.
    Dir const w = normalize(Dir(ax * dot(wo, tangent()), ay * dot(wo, bitangent()), dot(wo, lobeNormal)));
    bool const normalIncidence = !(w.z < 0.99999f);
    float cosPhi = 1.f;
    float sinPhi = 0.f;
    float tanTheta = 0.f;
    // At w.z = 1 sinTheta is zero, so the azimuth keeps its default instead of being computed as 0
    // / 0.
    if (!normalIncidence) {
        float const sinTheta = std::sqrt(1.f - w.z * w.z);
        cosPhi = w.x / sinTheta;
        sinPhi = w.y / sinTheta;
        tanTheta = sinTheta / w.z;
    }
    Vector2 const slopes = sampleSlopes(tanTheta, normalIncidence, u);
    float const sx = ax * (cosPhi * slopes.x - sinPhi * slopes.y);
    float const sy = ay * (sinPhi * slopes.x + cosPhi * slopes.y);
    Dir const local = normalize(Dir(-sx, -sy, 1.f));
    Dir const h = BsdfMath::toWorld(frame, local.x, local.y, local.z);
    Dir const d = BsdfMath::mirror(wo, h);
    // Unlike in the other lobes, out is written on success only.
    if (dot(d, lobeNormal) > 0.f && dot(d, ng) > 0.f) {
        out = d;
        return true;
    }
    return false;
}

void GgxSmithLobe::addTransport(Dir const& ng, Dir const& wo, float const s, Iterator<Dir const> dirs, int const n,
                                Iterator<BsdfComponents> values, Iterator<float> pdfs) const {
    float const ax = paramU;
    float const ay = paramV;
    Dir const t = tangent();
    Dir const b = bitangent();
    Dir const lobeNormal = normal();
    Dir const o(dot(wo, t), dot(wo, b), dot(wo, lobeNormal));
    if (o.z == 0.f) {
        return;
    }
    float const gO = smithG1(o, ax, ay);
    float const norm = BsdfMath::PI * ax * ay;
    float const invAx2 = 1.f / (ax * ax);
    float const invAy2 = 1.f / (ay * ay);
    // The fourth floats of the frame carry the option bits and eta, so whoever fills the lobe must
    // set them along with the axes.
    auto const flags = std::bit_cast<std::uint32_t>(frame[2][3]);
    bool const microfacetFresnel = (flags & static_cast<std::uint32_t>(BsdfFlags::MicrofacetFresnel)) != 0;
    float const eta = frame[0][3];
    float const macroFresnel =
        microfacetFresnel ? BsdfMath::dielectricFresnel(std::fmax(0.0001f, std::fmin(1.f, o.z)), eta) : 1.f;
    for (int i = 0; i < n; ++i) {
        Dir const& d = dirs[i];
        float const cosN = dot(d, lobeNormal);
        if (!(cosN > 0.f && dot(d, ng) > 0.f)) {
            continue;
        }
        Dir const l(dot(d, t), dot(d, b), cosN);
        Dir const h = normalize(l + o);
        float const q = h.x * h.x * invAx2 + h.y * h.y * invAy2 + h.z * h.z;
        float const dist = 1.f / (norm * q * q);
        // The visible-normal density times the Jacobian of the mirroring: dot(h, o) cancels, which
        // leaves 4 o.z.
        float const p = dist * gO / (4.f * o.z);
        if (!(s * p > 0.000001f)) {
            continue;
        }
        // The cosine of d is already accounted for: it cancels against the cosN in the denominator
        // of the microfacet BRDF.
        float value = p * smithG1(l, ax, ay);
        if (microfacetFresnel) {
            float const c = std::fmax(0.0001f, std::fmin(1.f, dot(h, o)));
            // The ratio is 1 when h is the lobe normal, so the weight applies unchanged there and
            // is corrected for tilted microfacets.
            value *= BsdfMath::dielectricFresnel(c, eta) / macroFresnel;
        }
        values[i].reflect = values[i].reflect + weight * value;
        pdfs[i] += s * p;
    }
}

} // namespace Tessra
