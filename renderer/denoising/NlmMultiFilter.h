#pragma once

#include "base/common/Exception.h"
#include "renderer/denoising/MultiWeight.h"
#include "renderer/denoising/NlmFilter.h"
#include "renderer/denoising/NlmSettings.h"
#include "renderer/denoising/NlmTileSums.h"

#include <algorithm>
#include <cstdint>

namespace Tessra {

// The three-strength non-local-means filter: in one sweep over a noisy colour image it computes
// per pixel three weighted means of its search window that differ only in strength, each with an
// estimate of its derivative with respect to the pixel's own value (the means under weights whose
// centre terms are perturbed by 1% of the pixel, every neighbour scaled by 1.01), for the per-pixel
// choice of strength by Stein's unbiased risk estimate. Strength i weights a neighbour by
// e(-c_i d_i), c_i = 1 / (a s_i)^2 for the strength scale a and the colour sensitivities s, capped
// by the features' weight e(-D_f f_i) (f_i = 1 / k_i^2 from the feature sensitivities); d_0 is the
// mean term over the SMALL x SMALL patch, d_1 and d_2 over the LARGE x LARGE one (in the band along
// the borders all three use the clipped large patch). The features' floors grow with the
// neighbour's spatial distance. FOOTPRINT = window + LARGE - 1; STRENGTHS is 3. The pass also
// delivers the middle strength's weight sum per pixel. Pixels whose variance is negligible are not
// filtered: their six colours all equal the pixel, weight sum 1000.
template <int FOOTPRINT, int SMALL, int LARGE, int STRENGTHS>
class NlmMultiFilter : public NlmFilter<Rgb, FOOTPRINT, LARGE, Rgb, MultiWeight<STRENGTHS>> {
    static_assert(STRENGTHS == 3, "three strengths, one per colour sensitivity");
    static_assert(SMALL % 2 == 1 && SMALL <= LARGE, "a centred small patch inside the large one");

    using Base = NlmFilter<Rgb, FOOTPRINT, LARGE, Rgb, MultiWeight<3>>;
    using Sweep = Detail::NlmTileSweep<Base::SEARCH_RADIUS, SMALL, LARGE, true>;

public:
    // The weight sum of a pixel that is not filtered.
    static constexpr float QUIET_WEIGHT_SUM = 1000.f;

    // The weights of the three strengths in lanes 0 to 2.
    struct WeightPair {
        Float4 plain;
        Float4 perturbed;
    };

    // `strengthScale` is a; the features and their floor factor are set afterwards, like the base's.
    NlmMultiFilter(Rgb const* const image, Rgb const* const variance, float const alpha, float const epsilon,
                   float const strengthScale, Pixel const size) noexcept
        : Base(image, variance, alpha, epsilon, 1.f, size) {
        Float4 const sensitivity = NlmSettings::Main::colorSensitivities * Float4(strengthScale);
        distanceScales = Float4(1.f) / (sensitivity * sensitivity);
        Float4 const featureSensitivity = NlmSettings::Main::featureSensitivities;
        featureScales = Float4(1.f) / (featureSensitivity * featureSensitivity);
    }

    using Base::getWeight;
    using Base::getWeightAtBoundary;

    // Filters `image`, which must be the guide the filter was built on, into `out` (of its size) and
    // the middle strength's weight sums into `weightSums` (resized here), in parallel on the
    // segment's scheduler. False when the frame was cancelled; both are then partly written.
    bool getFilteredImage(NlmBitmap<Rgb> const& image, NlmBitmap<MultiWeight<3>>& out, NlmBitmap<float>& sums,
                          ProgressSegment* const segment) {
        Pixel const size = this->size;
        if (image.data() != this->image || image.size() != size || out.size() != size) {
            STOP;
        }
        sums.resize(size);
        weightSums = sums.data();
        Detail::NlmStrengths<3> strengths;
        for (int i = 0; i < 3; ++i) {
            strengths.colourExponent[i] = Detail::weightExponent(Float4(distanceScales[i]));
            strengths.featureExponent[i] = Detail::weightExponent(Float4(featureScales[i]));
        }
        strengths.smallNorm = Float4(1.f / float(3 * SMALL * SMALL));
        strengths.largeNorm = Float4(1.f / float(3 * LARGE * LARGE));
        strengths.deltaNorm = Float4(0.02f / float(3 * LARGE * LARGE));
        MultiWeight<3>* const pixels = out.data();
        return Detail::filterWindowRows<3, 1, Sweep>(*this, strengths, pixels, segment,
                                                     [&](std::int64_t const p, Float4 const* const colours,
                                                         Float4 const* const derivatives, float const* const weights) {
                                                         for (int i = 0; i < 3; ++i) {
                                                             _mm_store_ps(&pixels[p].entries[i].colour.r, colours[i]);
                                                             _mm_store_ps(&pixels[p].entries[i].derivative.r,
                                                                          derivatives[i]);
                                                         }
                                                         weightSums[p] = weights[1];
                                                     });
    }

    // A pixel whose whole footprint lies inside, computed directly; writes its weight sum when
    // weightSums is set.
    MultiWeight<3> computePixel(Iterator<Rgb const> const& at, Pixel const position, Pixel const imageSize) override {
        int const width = imageSize.x;
        int const p = position.y * width + position.x;
        if (!this->isPixelNoisy(p)) {
            return quiet(p);
        }
        Sums sums;
        this->forEachNeighbour(width, [&](int const offset, int const dx, int const dy) {
            sums.add(getWeight(p, p + offset, Detail::spatialDistance(dx, dy)), at[offset]);
        });
        return finish(p, sums);
    }

    // A pixel of the band along the borders: neighbours outside are skipped, each patch pair is
    // clipped to the image, and all three strengths use the clipped large patch.
    MultiWeight<3> computePixelAtBoundary(Iterator<Rgb const> const& at, Pixel const position,
                                          Pixel const imageSize) override {
        int const p = position.y * imageSize.x + position.x;
        if (!this->isPixelNoisy(p)) {
            return quiet(p);
        }
        Sums sums;
        this->forEachNeighbourInside(
            position, imageSize, [&](int const offset, Pixel const from, Pixel const to, int const dx, int const dy) {
                sums.add(getWeightAtBoundary(p, p + offset, from, to, Detail::spatialDistance(dx, dy)), at[offset]);
            });
        return finish(p, sums);
    }

    // The mean patch terms of p and q: lane 0 over the small patch, lanes 1 and 2 over the large
    // one, lane 3 zero. Both patches must lie inside.
    Float4 getPatchDistance(int const p, int const q) const noexcept {
        constexpr int R = Base::PATCH_RADIUS;
        constexpr int S = SMALL / 2;
        int const width = this->size.x;
        Float4 small = _mm_setzero_ps();
        Float4 large = _mm_setzero_ps();
        for (int oy = -R; oy <= R; ++oy) {
            for (int ox = -R; ox <= R; ++ox) {
                int const offset = oy * width + ox;
                Float4 const term = this->distance(p + offset, q + offset);
                large = large + term;
                if (std::abs(ox) <= S && std::abs(oy) <= S) {
                    small = small + term;
                }
            }
        }
        float const dSmall = _mm_cvtss_f32(Detail::mean3(small)) / float(SMALL * SMALL);
        float const dLarge = _mm_cvtss_f32(Detail::mean3(large)) / float(LARGE * LARGE);
        return Float4(dSmall, dLarge, dLarge, 0.f);
    }

    // The three strengths' weights of neighbour q for p at spatial distance r; both patches inside.
    WeightPair getWeight(int const p, int const q, float const r) const noexcept {
        return weights(p, q, getPatchDistance(p, q), r);
    }

    // The same over the clipped patch from ... to (inclusive), one mean term for all strengths.
    WeightPair getWeightAtBoundary(int const p, int const q, Pixel const from, Pixel const to,
                                   float const r) const noexcept {
        return weights(p, q, Detail::mean3(this->meanPatchTerm(p, q, from, to)), r);
    }

    // c_i = 1 / (a s_i)^2 per strength; the fourth lane is infinite and unused.
    Float4 distanceScales;
    // f_i = 1 / k_i^2 per strength.
    Float4 featureScales;
    // The weight sums being written, set by getFilteredImage.
    float* weightSums = nullptr;

private:
    // Per strength the colour sums under the plain and the perturbed weights (lanes: channels) and
    // the weight sums (lanes: strengths).
    struct Sums {
        void add(WeightPair const& w, Rgb const& neighbour) noexcept {
            Float4 const colour = Detail::loadRgb(neighbour);
            plain[0] = plain[0] + lane<0>(w.plain) * colour;
            plain[1] = plain[1] + lane<1>(w.plain) * colour;
            plain[2] = plain[2] + lane<2>(w.plain) * colour;
            perturbed[0] = perturbed[0] + lane<0>(w.perturbed) * colour;
            perturbed[1] = perturbed[1] + lane<1>(w.perturbed) * colour;
            perturbed[2] = perturbed[2] + lane<2>(w.perturbed) * colour;
            plainWeight = plainWeight + w.plain;
            perturbedWeight = perturbedWeight + w.perturbed;
        }

        template <int LANE>
        static Float4 lane(Float4 const& value) noexcept {
            return _mm_shuffle_ps(value, value, _MM_SHUFFLE(LANE, LANE, LANE, LANE));
        }

        Float4 plain[3] = {};
        Float4 perturbed[3] = {};
        Float4 plainWeight;
        Float4 perturbedWeight;
    };

    WeightPair weights(int const p, int const q, Float4 const& distance, float const r) const noexcept {
        Float4 const featureDistance =
            this->features ? Detail::featureDistance(*this->features, p, q, this->featureScale * r) : Float4(-1.f);
        Float4 const featureWeight = exp2Approx(Detail::weightExponent(featureScales) * featureDistance);
        Float4 const delta(this->centrePerturbation(p, q) / float(LARGE * LARGE));
        Float4 const exponent = Detail::weightExponent(distanceScales);
        return {Detail::nlmWeight(exponent, distance, featureWeight),
                Detail::nlmWeight(exponent, distance + delta, featureWeight)};
    }

    MultiWeight<3> finish(int const p, Sums const& sums) const noexcept {
        Float4 const centre = Detail::loadRgb(this->image[p]);
        Float4 const weight[3] = {Sums::template lane<0>(sums.plainWeight), Sums::template lane<1>(sums.plainWeight),
                                  Sums::template lane<2>(sums.plainWeight)};
        Float4 const perturbedWeight[3] = {Sums::template lane<0>(sums.perturbedWeight),
                                           Sums::template lane<1>(sums.perturbedWeight),
                                           Sums::template lane<2>(sums.perturbedWeight)};
        MultiWeight<3> result;
        for (int i = 0; i < 3; ++i) {
            Float4 const mean = sums.plain[i] / weight[i];
            Float4 const derivative =
                Detail::perturbationDerivative(sums.perturbed[i] / perturbedWeight[i], mean, centre);
            result.entries[i].colour = Rgb::fromFloat4(mean);
            result.entries[i].derivative = Rgb::fromFloat4(derivative);
        }
        if (weightSums) {
            weightSums[p] = sums.plainWeight[1];
        }
        return result;
    }

    MultiWeight<3> quiet(std::int64_t const p) const noexcept {
        MultiWeight<3> result;
        for (auto& entry : result.entries) {
            entry.colour = this->image[p];
            entry.derivative = this->image[p];
        }
        if (weightSums) {
            weightSums[p] = QUIET_WEIGHT_SUM;
        }
        return result;
    }
};

} // namespace Tessra
