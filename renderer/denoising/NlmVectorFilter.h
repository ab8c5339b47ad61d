#pragma once

#include "renderer/denoising/NlmFilter.h"

namespace Tessra {

// The non-local-means kernel with a weight of its own for each of the four lanes: every lane of a
// neighbour is weighted by the patch distance in that lane alone. It uses no features. A pixel is
// filtered as soon as one lane is noisy.
template <typename T, int WINDOW, int PATCH>
class NlmVectorFilter final : public NlmFilter<T, WINDOW, PATCH, T, T> {
    using Base = NlmFilter<T, WINDOW, PATCH, T, T>;
    using Lanes = typename Base::Lanes;

public:
    using Base::Base;

    Float4 getWeight(int const p, int const q, T*) const override { return weightOf(this->meanPatchTerm(p, q)); }

    Float4 getWeightAtBoundary(int const p, int const q, Pixel const start, Pixel const end, T*) const override {
        return weightOf(this->meanPatchTerm(p, q, start, end));
    }

    // True when in some lane the variance exceeds 1e-4 times the squared value; a lane that is not
    // a number does not count.
    bool isPixelNoisy(int const p) const override {
        Float4 const value = Lanes::load(this->image[p]);
        Float4 const noise = Lanes::load(this->variance[p]);
        return _mm_movemask_ps(_mm_cmplt_ps(Float4(1e-4f) * (value * value), noise)) != 0;
    }

private:
    // e^(-D / k^2) lane by lane for the patch distance D.
    Float4 weightOf(Float4 const& patchDistance) const noexcept {
        return exp2Approx(-(patchDistance * Float4(this->invStrengthSq)) * Float4(log2e));
    }
};

} // namespace Tessra
