/*
 * Turns roughness, anisotropy and colour into the stored parameters of a scattering lobe and
 * appends that lobe to a BsdfContext. Both public add functions go through the local addLobe,
 * which packs the roughness and the option bits into spare fourth lanes, and then set the
 * parameters that the chosen lobe model needs. Polynomial fits supply the GGX alpha and the
 * factors for energy compensation, so no tables or integration are needed at a hit.
 */
#include "renderer/materials/bsdf/LobeSetup.h"

#include "base/common/Exception.h"
#include "base/math/Float4Functions.h"
#include "renderer/materials/bsdf/AshikhminLobe.h"
#include "renderer/materials/bsdf/GgxSmithLobe.h"
#include "renderer/materials/bsdf/PhongExponent.h"
#include "renderer/materials/bsdf/PhongLobe.h"
#include "renderer/materials/bsdf/PhongRefractLobe.h"
#include "renderer/materials/bsdf/WardLobe.h"

#include <algorithm>
#include <bit>

namespace Tessra::LobeSetup {

namespace {

// The four-lane dot product.
float dot4(Float4 const& a, Float4 const& b) noexcept {
    // The mask 0xf1 multiplies all four lanes and writes their sum to the lowest one, which is the
    // lane read back.
    return _mm_cvtss_f32(_mm_dp_ps(a, b, 0xf1));
}

// (x, x^2, x^3, x^4).
Float4 powers(float const x) noexcept {
    float const x2 = x * x;
    return {x, x2, x2 * x, x2 * x2};
}

template <typename L>
L& addLobe(BsdfContext& ctx, WideRGB const& weight, float const roughness, Matrix33 const& frame,
           Flags<BsdfFlags> const flags) noexcept {
    L& lobe = ctx.addLobe<L>();
    lobe.weight = weight;
    lobe.weight.w = roughness;
    lobe.frame = frame;
    lobe.frame[0] = withLane3(frame[0], Float4(0.f));
    // The bits are stored unchanged in a float lane, so a reader has to use bit_cast again; a
    // numeric conversion would give other flags.
    lobe.frame[2] = withLane3(frame[2], Float4(std::bit_cast<float>(flags.value())));
    return lobe;
}

} // namespace

float ggxAlpha(float const x) noexcept {
    // The fit stays above zero: roughness 0 gives 0.0004 / 4.26514, about 0.00009, and roughness 1
    // gives about 0.446.
    float const x2 = x * x;
    float const x3 = x2 * x;
    return (0.0004f + 0.0821167f * x - 0.0601807f * x2 + 0.0257436f * x3) /
           (4.26514f - 12.9047f * x + 13.2656f * x2 - 4.51819f * x3);
}

float ashikhminCompensation(float const roughness, float const anisotropy) noexcept {
    // Swapping the two tangent directions does not change the energy, so the anisotropy is
    // mirrored at 0.5: 0.7 is looked up as 0.3.
    float const a = anisotropy <= 0.5f ? anisotropy : 1.f - anisotropy;
    Float4 const av = powers(a);
    Float4 const qv = powers(roughness);
    // Multiplying lane by lane gives the powers of the product a * roughness, which serve as the
    // mixed terms of the fit.
    Float4 const aq = av * qv;
    float const numerator = 9.89948f + dot4(Float4(0.507439f, -2.22973f, 4.00622f, -2.63456f), av) +
                            dot4(Float4(-42.0146f, 66.6203f, -46.7789f, 12.2824f), qv) +
                            dot4(Float4(-0.662512f, 3.79303f, -8.8655f, 7.53898f), aq);
    float const denominator = 10.082f + dot4(Float4(0.411495f, -1.78499f, 3.12549f, -1.96511f), av) +
                              dot4(Float4(-43.0138f, 68.6043f, -48.4847f, 12.8194f), qv) +
                              dot4(Float4(-0.539008f, 3.0611f, -7.03394f, 5.80838f), aq);
    return numerator / denominator;
}

float ggxCompensation(float const xu, float const xv) noexcept {
    // Summing the powers makes the factor symmetric in the two directions. Two fits share the
    // range, the first for both values above 0.5; at 1 and 1 it yields about 1.34.
    Float4 const s = powers(xu) + powers(xv);
    if (xu > 0.5f && xv > 0.5f) {
        return (-67.4245f + dot4(Float4(209.879f, -458.107f, 433.918f, -150.148f), s)) /
               (-47.3564f + dot4(Float4(145.561f, -306.913f, 280.325f, -93.9296f), s));
    }
    return (11.7419f + dot4(Float4(-27.7689f, 178.666f, -372.718f, 233.669f), s)) /
           (11.667f + dot4(Float4(-26.4815f, 169.355f, -349.965f, 215.679f), s));
}

BsdfLobeBase& addReflectionLobe(BsdfContext& ctx, int const lobeType, float const roughness, float const anisotropy,
                                WideRGB const& weight, Matrix33 const& frame, Flags<BsdfFlags> const flags,
                                float const fresnelRatio) {
    if (lobeType == 0) {
        PhongLobe& lobe = addLobe<PhongLobe>(ctx, weight, roughness, frame, flags);
        lobe.paramU = Utils::phongExponent(roughness) + 2.f;
        return lobe;
    }
    if (lobeType < 0 || lobeType > 3) {
        STOP;
    }
    // Anisotropy moves the two directional roughnesses apart by equal amounts. Roughness 0.4 with
    // anisotropy 0.75 gives k = 0.2, hence 0.6 and 0.2; at 0.5 both equal the roughness. The clamp
    // is needed for cases such as 0.8 with anisotropy 1, where the sum would be 1.6.
    float const k = (2.f * anisotropy - 1.f) * roughness;
    float const xu = std::clamp(roughness + k, 0.f, 1.f);
    float const xv = std::clamp(roughness - k, 0.f, 1.f);
    bool const compensate = flags.has(BsdfFlags::EnergyCompensation);
    if (lobeType == 1) {
        WardLobe& lobe = addLobe<WardLobe>(ctx, weight, roughness, frame, flags);
        // The fourth power falls quickly, so the floor of 0.001 takes over below a directional
        // roughness of about 0.18 and keeps the lobe's width from reaching zero.
        lobe.paramU = std::max(0.001f, std::min(1.f, xu * xu * xu * xu));
        lobe.paramV = std::max(0.001f, std::min(1.f, xv * xv * xv * xv));
        return lobe;
    }
    if (lobeType == 2) {
        AshikhminLobe& lobe = addLobe<AshikhminLobe>(ctx, weight, roughness, frame, flags);
        // The floor keeps the logarithm finite at roughness 0. The last two lanes are padding and
        // their results are not read.
        Float4 const x = max(Float4(1e-7f), Float4(xu, xv, 1.f, 1.f));
        Float4 const exponents =
            Float4(Utils::PHONG_SCALE_FACTOR) * powApprox(abs(log(x)), Float4(3.2f)) + Float4(1.f) + Float4(7.5f);
        lobe.paramU = exponents[0];
        lobe.paramV = exponents[1];
        if (compensate && roughness >= 0.5f) {
            float const factor = ashikhminCompensation(roughness, anisotropy);
            // The factor goes to the colour lanes alone, because the fourth lane of the weight is
            // the roughness.
            lobe.weight.r *= factor;
            lobe.weight.g *= factor;
            lobe.weight.b *= factor;
        }
        return lobe;
    }
    GgxSmithLobe& lobe = addLobe<GgxSmithLobe>(ctx, weight, roughness, frame, flags);
    lobe.paramU = ggxAlpha(xu);
    lobe.paramV = ggxAlpha(xv);
    // Replaces the zero that addLobe put into this lane, so it has to come after that call.
    lobe.frame[0] = withLane3(frame[0], Float4(fresnelRatio));
    if (compensate) {
        float const factor = ggxCompensation(xu, xv);
        lobe.weight.r *= factor;
        lobe.weight.g *= factor;
        lobe.weight.b *= factor;
    }
    return lobe;
}

BsdfLobeBase& addRefractionLobe(BsdfContext& ctx, bool const scaleRadiance, float const roughness, float const eta,
                                WideRGB const& weight, Matrix33 const& frame, Flags<BsdfFlags> const flags) {
    // The two instantiations are unrelated types, and the cast to the base gives the conditional
    // expression one common reference type.
    BsdfLobeBase& lobe = scaleRadiance
                             ? static_cast<BsdfLobeBase&>(addLobe<PhongRefractLobe<true>>(ctx, weight, roughness, frame, flags))
                             : addLobe<PhongRefractLobe<false>>(ctx, weight, roughness, frame, flags);
    lobe.paramU = Utils::phongExponent(roughness) + 2.f;
    lobe.paramV = eta;
    return lobe;
}

} // namespace Tessra::LobeSetup
