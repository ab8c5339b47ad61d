#pragma once

#include "base/common/Exception.h"
#include "renderer/denoising/NlmFilter.h"
#include "renderer/denoising/NlmTileSums.h"

#include <algorithm>
#include <cstdint>

namespace Tessra {

// The small single-strength non-local-means filter of the fast error estimate: besides the
// filtered image it delivers per pixel the estimated derivative of each filtered channel with
// respect to the pixel's own noisy value (the mean under weights whose centre terms are perturbed by
// 1% of the pixel, every neighbour scaled by 1.01), from which Stein's unbiased risk estimate of the
// filtered image follows. A neighbour's weight is e(-k D) for the mean term D over PATCH x PATCH
// patches and k = invStrengthSq, capped by the features' weight e(-D_f). FOOTPRINT = window + PATCH
// - 1; VARIANT is 0, the only one. Pixels whose variance is negligible keep their value with
// derivative 0.
template <int FOOTPRINT, int PATCH, int VARIANT>
class NlmSureFilter : public NlmFilter<Rgb, FOOTPRINT, PATCH, Rgb, Rgb> {
    static_assert(VARIANT == 0, "one variant");

    using Base = NlmFilter<Rgb, FOOTPRINT, PATCH, Rgb, Rgb>;
    using Sweep = Detail::NlmTileSweep<Base::SEARCH_RADIUS, 0, PATCH, false>;

public:
    using Base::Base;

    // Filters `image`, which must be the guide the filter was built on, into `filtered` (of its
    // size) and the derivatives into `derivative` (resized here), in parallel on the segment's
    // scheduler. False when the frame was cancelled; both are then partly written.
    bool getFilteredImage(NlmBitmap<Rgb> const& image, NlmBitmap<Rgb>& filtered, NlmBitmap<Rgb>& derivative,
                          ProgressSegment* const segment) {
        Pixel const size = this->size;
        if (image.data() != this->image || image.size() != size || filtered.size() != size) {
            STOP;
        }
        derivative.resize(size);
        derivatives = derivative.data();
        Detail::NlmStrengths<1> strengths;
        strengths.colourExponent[0] = Detail::weightExponent(Float4(this->invStrengthSq));
        strengths.featureExponent[0] = Detail::weightExponent(Float4(1.f));
        strengths.largeNorm = Float4(1.f / float(3 * PATCH * PATCH));
        strengths.deltaNorm = Float4(0.02f / float(3 * PATCH * PATCH));
        Rgb* const pixels = filtered.data();
        return Detail::filterWindowRows<1, 0, Sweep>(*this, strengths, pixels, segment,
                                                     [&](std::int64_t const p, Float4 const* const colours,
                                                         Float4 const* const derivativeEstimates, float const*) {
                                                         _mm_store_ps(&pixels[p].r, colours[0]);
                                                         _mm_store_ps(&derivatives[p].r, derivativeEstimates[0]);
                                                     });
    }

    // A pixel whose whole footprint lies inside, computed directly; writes its derivative when
    // `derivatives` is set.
    Rgb computePixel(Iterator<Rgb const> const& at, Pixel const position, Pixel const imageSize) override {
        int const width = imageSize.x;
        int const p = position.y * width + position.x;
        if (!this->isPixelNoisy(p)) {
            return quiet(p);
        }
        Sums sums;
        this->forEachNeighbour(width, [&](int const offset, int, int) {
            Rgb perturbed;
            Float4 const w = this->getWeight(p, p + offset, &perturbed);
            sums.add(w, Detail::loadRgb(perturbed), at[offset]);
        });
        return finish(p, sums);
    }

    // A pixel of the band along the borders: neighbours outside are skipped and each patch pair is
    // clipped to the image.
    Rgb computePixelAtBoundary(Iterator<Rgb const> const& at, Pixel const position, Pixel const imageSize) override {
        int const p = position.y * imageSize.x + position.x;
        if (!this->isPixelNoisy(p)) {
            return quiet(p);
        }
        Sums sums;
        this->forEachNeighbourInside(
            position, imageSize, [&](int const offset, Pixel const from, Pixel const to, int, int) {
                Rgb perturbed;
                Float4 const w = this->getWeightAtBoundary(p, p + offset, from, to, &perturbed);
                sums.add(w, Detail::loadRgb(perturbed), at[offset]);
            });
        return finish(p, sums);
    }

    // The weight of neighbour q for p in all four lanes; with `perturbed` also the weight under the
    // perturbed centre term, in all four lanes there. Both patches inside.
    Float4 getWeight(int const p, int const q, Rgb* const perturbed) const override {
        return weights(p, q, Detail::mean3(this->meanPatchTerm(p, q)), perturbed);
    }

    // The same over the clipped patch from ... to (inclusive).
    Float4 getWeightAtBoundary(int const p, int const q, Pixel const from, Pixel const to,
                               Rgb* const perturbed) const override {
        return weights(p, q, Detail::mean3(this->meanPatchTerm(p, q, from, to)), perturbed);
    }

    // The derivative image being written, set by getFilteredImage.
    Rgb* derivatives = nullptr;

private:
    struct Sums {
        void add(Float4 const& w, Float4 const& perturbedW, Rgb const& neighbour) noexcept {
            Float4 const colour = Detail::loadRgb(neighbour);
            plain = plain + w * colour;
            perturbed = perturbed + perturbedW * colour;
            plainWeight = plainWeight + w;
            perturbedWeight = perturbedWeight + perturbedW;
        }

        Float4 plain;
        Float4 perturbed;
        Float4 plainWeight;
        Float4 perturbedWeight;
    };

    Float4 weights(int const p, int const q, Float4 const& distance, Rgb* const perturbed) const noexcept {
        Float4 const featureDistance =
            this->features ? Detail::featureDistance(*this->features, p, q, this->featureScale) : Float4(-1.f);
        Float4 const featureWeight = exp2Approx(Detail::weightExponent(Float4(1.f)) * featureDistance);
        Float4 const k = Detail::weightExponent(Float4(this->invStrengthSq));
        if (perturbed) {
            Float4 const delta(this->centrePerturbation(p, q) / float(PATCH * PATCH));
            _mm_store_ps(&perturbed->r, Detail::nlmWeight(k, distance + delta, featureWeight));
        }
        return Detail::nlmWeight(k, distance, featureWeight);
    }

    Rgb finish(int const p, Sums const& sums) const noexcept {
        Float4 const mean = sums.plain / sums.plainWeight;
        if (derivatives) {
            derivatives[p] = Rgb::fromFloat4(Detail::perturbationDerivative(sums.perturbed / sums.perturbedWeight, mean,
                                                                            Detail::loadRgb(this->image[p])));
        }
        return Rgb::fromFloat4(mean);
    }

    Rgb quiet(std::int64_t const p) const noexcept {
        if (derivatives) {
            derivatives[p] = Rgb();
        }
        return this->image[p];
    }
};

} // namespace Tessra
