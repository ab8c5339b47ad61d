#include "renderer/gi/irradianceCache/IcInterpolation.h"

#include "base/common/Stack.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

// The colour test's floor of the mean brightness of a value and the blend.
constexpr float MIN_BRIGHTNESS = 0.15f;

// The accepted values of a lookup beyond its inline ones. One lookup at a time runs on a thread,
// and a lookup calls nothing that looks up again, so one buffer per thread serves them all.
thread_local Stack<Float4> tSpilledValues;

} // namespace

void IcInterpolation::keep(Float4 const& value) {
    if (mCount < INLINE_VALUES) {
        _mm_store_ps(&mInline[mCount * 4], value);
    } else {
        if (mCount == INLINE_VALUES) {
            tSpilledValues.clear();
        }
        tSpilledValues.push(value);
    }
    ++mCount;
}

Float4 IcInterpolation::value(std::int32_t const index) const noexcept {
    return index < INLINE_VALUES ? Float4(_mm_load_ps(&mInline[index * 4])) : tSpilledValues[index - INLINE_VALUES];
}

bool IcInterpolation::blend(WideRGB& irradiance) const {
    if (mCount < mConfig.minInterpSamples || !(mWeightSum > 0.f)) {
        return false;
    }
    Float4 const a = _mm_div_ps(mValueSum, _mm_set1_ps(mWeightSum));
    alignas(16) float blended[4];
    _mm_store_ps(blended, a);
    for (std::int32_t i = 0; i < mCount; ++i) {
        alignas(16) float v[4];
        _mm_store_ps(v, value(i));
        float const difference =
            std::max({std::abs(blended[0] - v[0]), std::abs(blended[1] - v[1]), std::abs(blended[2] - v[2])});
        float const brightness = (blended[0] + v[0] + blended[1] + v[1] + blended[2] + v[2]) / 6.f;
        if (difference / std::max(MIN_BRIGHTNESS, brightness) > mConfig.colorThreshold) {
            return false;
        }
    }
    irradiance.r = blended[0];
    irradiance.g = blended[1];
    irradiance.b = blended[2];
    irradiance.w = blended[3];
    return true;
}

} // namespace Tessra
