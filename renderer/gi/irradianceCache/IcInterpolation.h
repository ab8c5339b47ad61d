#pragma once

#include "base/math/Float4.h"
#include "renderer/gi/irradianceCache/IcConfig.h"
#include "renderer/gi/irradianceCache/IcRecord.h"

#include <cstdint>
#include <smmintrin.h>

namespace Tessra {

namespace Detail {

// The square root as the irradiance cache takes it: the processor's reciprocal estimate of its
// reciprocal square root estimate (about 12 bits); exactly 0 for 0.
inline float icSqrt(float const value) noexcept {
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_rsqrt_ss(_mm_set_ss(value))));
}

} // namespace Detail

// One lookup of the irradiance cache at a point for one side of it: the records the search
// structure yields are weighed one at a time (consider), then the blend is tested (blend). Lives
// on the stack of one thread; the accepted values are kept inline up to INLINE_VALUES and beyond
// that in a buffer of the thread.
class IcInterpolation {
public:
    // The accepted values kept inline; more spill to the thread's buffer.
    static constexpr std::int32_t INLINE_VALUES = 300;

    // `normal` is the unit normal of the side looked up.
    IcInterpolation(IcConfig const& config, Pos const& point, Dir const& normal) noexcept
        : mConfig(config), mPoint(point), mNormal(normal) {}

    IcInterpolation(IcInterpolation const&) = delete;
    IcInterpolation& operator=(IcInterpolation const&) = delete;

    // Weighs one candidate record. A record whose offset from the point, along the two normals,
    // exceeds 0.05 of its distance lies in front of the point and is skipped; so is a record of
    // weight 1e-6 or less. An accepted record adds its value, the irradiance extrapolated to the
    // point by its gradients, to the weighted sum.
    void consider(IcRecord const& record) {
        Dir const offset = record.position - mPoint;
        float const distance = Detail::icSqrt(dot(offset, offset));
        if (dot(mNormal + record.normal, offset) > FRONT_LIMIT * distance) {
            return;
        }
        float const relative = distance / record.radius;
        float const normalTerm = Detail::icSqrt(NORMAL_BIAS - dot(mNormal, record.normal));
        float const weight = mConfig.interpolationSchema == IcInterpolationSchema::Ward
                                 ? 1.f / (relative + MIN_WEIGHT + normalTerm) - mConfig.invMaxError
                                 : 1.f - mConfig.invMaxError * std::max(relative, TABELLION_NORMAL_SCALE * normalTerm);
        if (!(weight > MIN_WEIGHT)) {
            return;
        }
        float const factor =
            1.f + dot(cross(record.normal, mNormal), record.rotGradient) - dot(offset, record.transGradient);
        Float4 const value = _mm_mul_ps(_mm_load_ps(&record.irradiance.r), _mm_set1_ps(std::max(0.f, factor)));
        keep(value);
        mWeightSum += weight;
        mValueSum = _mm_add_ps(mValueSum, _mm_mul_ps(value, _mm_set1_ps(weight)));
    }

    // The records accepted so far.
    std::int32_t accepted() const noexcept { return mCount; }

    // True, with the blend in `irradiance` (all four lanes), when at least minInterpSamples
    // records were accepted and each of their values agrees with the blend within the colour
    // threshold.
    bool blend(WideRGB& irradiance) const;

private:
    static constexpr float FRONT_LIMIT = 0.05f;
    static constexpr float NORMAL_BIAS = 1.001f;
    static constexpr float TABELLION_NORMAL_SCALE = 4.05f;
    static constexpr float MIN_WEIGHT = 1e-6f;

    Float4 value(std::int32_t index) const noexcept;
    void keep(Float4 const& value);

    IcConfig const& mConfig;
    Pos const mPoint;
    Dir const mNormal;
    Float4 mValueSum = _mm_setzero_ps();
    float mWeightSum = 0.f;
    std::int32_t mCount = 0;
    // Uninitialised until written: a lookup reads only what it kept.
    alignas(16) float mInline[INLINE_VALUES * 4];
};

} // namespace Tessra
