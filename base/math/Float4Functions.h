#pragma once

#include "base/math/Float4.h"
#include "base/math/MathConstants.h"

#include <utility>

// Elementary functions on four lanes. Each is a short branch-free sequence of packed operations with
// fixed range reductions and polynomials: a lane's result depends only on that lane's input, and is
// the same on every run and every thread. The operations are written in the order that fixes the
// exact results; do not reorder them. Where a clamp meets a lane that is not a number, the bound
// wins (the packed minimum and maximum return their second operand, the bound).
namespace Tessra {

namespace Detail {

inline __m128 splat(const float value) noexcept {
    return _mm_set1_ps(value);
}

inline __m128i splatInt(const int value) noexcept {
    return _mm_set1_epi32(value);
}

inline __m128 fromBits(const __m128i bits) noexcept {
    return _mm_castsi128_ps(bits);
}

inline __m128i toBits(const __m128 value) noexcept {
    return _mm_castps_si128(value);
}

// The float 2^n for every lane's integer n, built in the exponent field.
inline __m128 powerOfTwo(const __m128i n) noexcept {
    return fromBits(_mm_add_epi32(_mm_slli_epi32(n, 23), splatInt(0x3f800000)));
}

} // namespace Detail

// Natural logarithm. Lanes of 0 or below give a quiet not-a-number with all bits set.
inline Float4 log(const Float4& input) noexcept {
    using namespace Detail;
    const __m128 one = splat(1.f);
    const __m128 invalid = _mm_cmple_ps(input, _mm_setzero_ps());
    __m128 x = _mm_max_ps(input, splat(1.1754944e-38f));

    const __m128i exponentBits = _mm_sub_epi32(_mm_srli_epi32(toBits(x), 23), splatInt(127));
    __m128 e = _mm_add_ps(_mm_cvtepi32_ps(exponentBits), one);

    // The mantissa in [0.5, 1): sign and mantissa bits kept, exponent field of 0.5.
    x = _mm_and_ps(x, fromBits(splatInt(~0x7f800000)));
    x = _mm_or_ps(x, splat(0.5f));

    const __m128 belowSqrtHalf = _mm_cmplt_ps(x, splat(0.70710677f));
    const __m128 extra = _mm_and_ps(x, belowSqrtHalf);
    e = _mm_sub_ps(e, _mm_and_ps(one, belowSqrtHalf));
    x = _mm_sub_ps(x, one);
    x = _mm_add_ps(x, extra);

    const __m128 z = _mm_mul_ps(x, x);
    __m128 y = splat(0.070376836f);
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(-0.1151461f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(0.116769984f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(-0.12420141f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(0.14249323f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(-0.16668057f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(0.20000714f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(-0.24999994f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(0.3333333f));
    y = _mm_mul_ps(y, x);
    y = _mm_mul_ps(y, z);

    y = _mm_add_ps(y, _mm_mul_ps(e, splat(-0.00021219444f)));
    y = _mm_sub_ps(y, _mm_mul_ps(z, splat(0.5f)));
    x = _mm_add_ps(x, y);
    x = _mm_add_ps(x, _mm_mul_ps(e, splat(0.6933594f)));
    return _mm_or_ps(x, invalid);
}

// e to the power x; lanes are clamped to [-88.37626, 88.37626] first.
inline Float4 exp(const Float4& input) noexcept {
    using namespace Detail;
    const __m128 one = splat(1.f);
    __m128 x = _mm_min_ps(input, splat(88.37626f));
    x = _mm_max_ps(x, splat(-88.37626f));

    const __m128 f = _mm_add_ps(_mm_mul_ps(x, splat(1.442695f)), splat(0.5f));
    __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(f));
    t = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, f), one));

    x = _mm_sub_ps(x, _mm_mul_ps(t, splat(0.6933594f)));
    x = _mm_sub_ps(x, _mm_mul_ps(t, splat(-0.00021219444f)));

    const __m128 z = _mm_mul_ps(x, x);
    __m128 y = splat(0.00019875691f);
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(0.0013981999f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(0.008333452f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(0.041665796f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(0.16666666f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(0.5f));
    y = _mm_mul_ps(y, z);
    y = _mm_add_ps(y, x);
    y = _mm_add_ps(y, one);

    return _mm_mul_ps(y, powerOfTwo(_mm_cvttps_epi32(t)));
}

// Sine (first) and cosine (second) together, by reduction modulo pi/4 in three parts.
inline std::pair<Float4, Float4> sincos(const Float4& input) noexcept {
    using namespace Detail;
    const __m128 signMask = fromBits(splatInt(static_cast<int>(0x80000000u)));
    __m128 sinSign = _mm_and_ps(input, signMask);
    __m128 x = _mm_andnot_ps(signMask, input);

    __m128i j = _mm_cvttps_epi32(_mm_mul_ps(x, splat(1.2732395f)));
    j = _mm_add_epi32(j, splatInt(1));
    j = _mm_and_si128(j, splatInt(~1));
    const __m128 y = _mm_cvtepi32_ps(j);

    const __m128i octantSign = _mm_slli_epi32(_mm_and_si128(j, splatInt(4)), 29);
    sinSign = _mm_xor_ps(sinSign, fromBits(octantSign));
    const __m128i shifted = _mm_sub_epi32(j, splatInt(2));
    const __m128 cosSign = fromBits(_mm_slli_epi32(_mm_andnot_si128(shifted, splatInt(4)), 29));
    const __m128 useSinPolynomial = fromBits(_mm_cmpeq_epi32(_mm_and_si128(j, splatInt(2)), _mm_setzero_si128()));

    x = _mm_add_ps(x, _mm_mul_ps(y, splat(-0.78515625f)));
    x = _mm_add_ps(x, _mm_mul_ps(y, splat(-0.00024187565f)));
    x = _mm_add_ps(x, _mm_mul_ps(y, splat(-3.774895e-08f)));
    const __m128 z = _mm_mul_ps(x, x);

    __m128 c = splat(2.4433157e-05f);
    c = _mm_add_ps(_mm_mul_ps(c, z), splat(-0.0013887316f));
    c = _mm_add_ps(_mm_mul_ps(c, z), splat(0.041666646f));
    c = _mm_mul_ps(c, z);
    c = _mm_mul_ps(c, z);
    c = _mm_sub_ps(c, _mm_mul_ps(z, splat(0.5f)));
    c = _mm_add_ps(c, splat(1.f));

    __m128 s = splat(-0.00019515296f);
    s = _mm_add_ps(_mm_mul_ps(s, z), splat(0.008332161f));
    s = _mm_add_ps(_mm_mul_ps(s, z), splat(-0.16666655f));
    s = _mm_mul_ps(s, z);
    s = _mm_mul_ps(s, x);
    s = _mm_add_ps(s, x);

    const __m128 sine = _mm_blendv_ps(c, s, useSinPolynomial);
    const __m128 cosine = _mm_blendv_ps(s, c, useSinPolynomial);
    return {_mm_xor_ps(sine, sinSign), _mm_xor_ps(cosine, cosSign)};
}

// Sine by reduction modulo pi and an odd polynomial.
inline Float4 sin(const Float4& input) noexcept {
    using namespace Detail;
    const __m128i k = _mm_cvtps_epi32(_mm_mul_ps(input, splat(Math::INV_PI)));
    __m128 r = _mm_sub_ps(input, _mm_mul_ps(_mm_cvtepi32_ps(k), splat(Math::PI)));
    r = _mm_xor_ps(r, fromBits(_mm_slli_epi32(k, 31)));

    const __m128 r2 = _mm_mul_ps(r, r);
    const __m128 r3 = _mm_mul_ps(r, r2);
    const __m128 r5 = _mm_mul_ps(r2, r3);
    const __m128 p = _mm_add_ps(_mm_mul_ps(r3, splat(-0.16666667f)), r);
    const __m128 q = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(r2, r2), splat(2.6131813e-06f)),
                                _mm_add_ps(_mm_mul_ps(splat(-0.00019814896f), r2), splat(0.008333182f)));
    const __m128 result = _mm_add_ps(_mm_mul_ps(q, r5), p);

    const __m128 absR = _mm_andnot_ps(splat(-0.f), r);
    const __m128 tiny = _mm_cmplt_ps(absR, splat(0.00044363298f));
    return _mm_blendv_ps(result, r, tiny);
}

inline Float4 cos(const Float4& input) noexcept {
    return sin(_mm_add_ps(input, Detail::splat(Math::HALF_PI)));
}

// Arc tangent in [-pi/2, pi/2] by Euler's series; the reciprocals are the processor's estimates, so
// the last bits may differ between processor models.
inline Float4 atan(const Float4& input) noexcept {
    using namespace Detail;
    const __m128 one = splat(1.f);
    const __m128 negative = _mm_cmplt_ps(input, _mm_setzero_ps());
    const __m128 sign = _mm_blendv_ps(one, splat(-1.f), negative);
    const __m128 a = _mm_mul_ps(input, sign);

    const __m128 big = _mm_cmpgt_ps(a, one);
    const __m128 b = _mm_blendv_ps(a, _mm_rcp_ps(a), big);

    const __m128 w = _mm_mul_ps(_mm_rcp_ps(_mm_add_ps(_mm_mul_ps(b, b), one)), b);
    const __m128 u = _mm_mul_ps(b, w);
    const __m128 u2 = _mm_mul_ps(u, u);
    const __m128 u3 = _mm_mul_ps(u, u2);

    const __m128 p = _mm_add_ps(_mm_add_ps(_mm_mul_ps(splat(0.6666667f), u), one),
                                _mm_mul_ps(splat(0.53333336f), u2));
    const __m128 inner = _mm_add_ps(_mm_add_ps(_mm_mul_ps(splat(0.4063492f), u), splat(0.45714286f)),
                                    _mm_mul_ps(splat(0.36940837f), u2));
    const __m128 q = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(splat(0.34099233f), u3), inner), u3);
    const __m128 series = _mm_mul_ps(_mm_add_ps(q, p), w);

    __m128 t = _mm_blendv_ps(series, b, _mm_cmplt_ps(b, splat(0.00035211173f)));
    t = _mm_mul_ps(t, sign);

    const __m128 halfPi = _mm_blendv_ps(splat(Math::HALF_PI), splat(-Math::HALF_PI), negative);
    return _mm_blendv_ps(t, _mm_sub_ps(halfPi, t), big);
}

// Arc cosine in [0, pi] as twice the arc tangent of sqrt((1 - x) / (1 + x)), with the processor's
// reciprocal and reciprocal-square-root estimates. Lanes outside [-1, 1] give a not-a-number.
inline Float4 acos(const Float4& input) noexcept {
    using namespace Detail;
    const __m128 one = splat(1.f);
    const __m128 ratio = _mm_mul_ps(_mm_rcp_ps(_mm_sub_ps(one, input)), _mm_add_ps(one, input));
    const __m128 half = atan(_mm_rsqrt_ps(ratio));
    return _mm_add_ps(half, half);
}

// Fast base-2 logarithm: the exponent plus a polynomial in the mantissa. The sign bit is ignored;
// zero and denormal lanes give -127 plus the mantissa term.
inline Float4 log2Approx(const Float4& input) noexcept {
    using namespace Detail;
    const __m128i bits = toBits(input);
    const __m128i biased = _mm_and_si128(_mm_srli_epi32(bits, 23), splatInt(0xff));
    const __m128 e = _mm_cvtepi32_ps(_mm_sub_epi32(biased, splatInt(127)));
    const __m128 m = _mm_or_ps(_mm_and_ps(input, fromBits(splatInt(0x007fffff))), splat(1.f));

    __m128 p = splat(0.05965155f);
    p = _mm_add_ps(_mm_mul_ps(p, m), splat(-0.46572563f));
    p = _mm_add_ps(_mm_mul_ps(p, m), splat(1.4811665f));
    p = _mm_add_ps(_mm_mul_ps(p, m), splat(-2.5207496f));
    p = _mm_add_ps(_mm_mul_ps(p, m), splat(2.8882704f));

    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(m, splat(1.f)), p), e);
}

// Fast 2 to the power x; lanes are clamped to [-126.99999, 129] first, and 129 gives infinity.
inline Float4 exp2Approx(const Float4& input) noexcept {
    using namespace Detail;
    __m128 x = _mm_min_ps(input, splat(129.f));
    x = _mm_max_ps(x, splat(-126.99999f));

    const __m128i i = _mm_cvtps_epi32(_mm_sub_ps(x, splat(0.5f)));
    const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(i));

    __m128 p = _mm_add_ps(_mm_mul_ps(splat(0.07802452f), f), splat(0.22606716f));
    p = _mm_add_ps(_mm_mul_ps(p, f), splat(0.69583356f));
    p = _mm_add_ps(_mm_mul_ps(p, f), splat(0.9999252f));
    return _mm_mul_ps(p, powerOfTwo(i));
}

// Fast a to the power b, as exp2Approx(b * log2Approx(a)). Meant for positive bases: a base of 0
// gives about 2^(-127 b).
inline Float4 powApprox(const Float4& base, const Float4& exponent) noexcept {
    return exp2Approx(_mm_mul_ps(log2Approx(base), exponent));
}

} // namespace Tessra
