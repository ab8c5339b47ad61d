/*
 * Computes, for one pixel at a time, the colour, derivative and weight sum that a window filter
 * should give, as a slow reference to compare the fast filters with. A caller fills the struct
 * through inputsOf() or oneStrengthOf(), adds what shape and strengths are still missing, and
 * calls at() for each pixel. There every candidate in the search window gets a patch distance from
 * term() and a feature distance from featureDistance(); the smaller of the two resulting weights
 * counts. A second set of sums with slightly brighter colours runs alongside and yields the
 * derivative as a finite difference.
 */
#pragma once

#include "base/math/Float4Functions.h"
#include "renderer/denoising/FeatureStack.h"
#include "renderer/denoising/NlmBitmap.h"
#include "renderer/denoising/NlmFilter.h"
#include "renderer/denoising/NlmTileSweep.h"
#include "renderer/structs/Rgb.h"

#include <algorithm>
#include <cmath>

namespace Tessra::Testing {

// The window filters with a derivative estimate (three strengths, or the one of the error
// estimate), written from their formulas in double precision, one pixel at a time and without
// SIMD. Only the exponential (exp2Approx) and the spatial distance's approximate root are the
// filters' own, so that both sides round those alike.
struct WindowFilterReference {
    // The filter's shape.
    int searchRadius;
    // Sides of the small patch (0: none) and the large patch.
    int smallPatch;
    // A patch reaches side / 2 pixels each way, so a side of 5 means 2.
    int largePatch;
    // The strengths; the first `smallStrengths` use the small patch inside.
    int strengths;
    // While this is 0, as oneStrengthOf leaves it, the small patch enters no result and its side
    // may be 0.
    int smallStrengths;
    // These multiply the distances in the exponent, so a larger factor means less smoothing.
    double colourFactor[3];
    double featureFactor[3];
    // Whether the features' floors grow with the spatial distance.
    bool spatialFloor;

    // The inputs.
    NlmBitmap<Rgb> const* image;
    // Images and features are borrowed and must outlive the reference.
    NlmBitmap<Rgb> const* variance;
    double alpha;
    double epsilon;
    FeatureStack const* features;
    double featureScale;

    // The inputs of a non-local-means kernel on an Rgb guide, shape and strengths not set.
    template <typename Filter>
    static WindowFilterReference inputsOf(Filter const& filter, NlmBitmap<Rgb> const& image,
                                          NlmBitmap<Rgb> const& variance) {
        // The empty braces zero every field, so whatever is not set later is off: no small patch,
        // no spatial floor, null features.
        WindowFilterReference reference{};
        reference.image = &image;
        reference.variance = &variance;
        reference.alpha = filter.alpha;
        reference.epsilon = filter.epsilon;
        reference.features = filter.features;
        reference.featureScale = filter.featureScale;
        return reference;
    }

    // A kernel with one weight for all lanes and one strength, its distance scale: the plain
    // non-local-means filter, or the SURE filter.
    template <typename Filter>
    static WindowFilterReference oneStrengthOf(Filter const& filter, NlmBitmap<Rgb> const& image,
                                               NlmBitmap<Rgb> const& variance) {
        WindowFilterReference reference = inputsOf(filter, image, variance);
        reference.searchRadius = Filter::SEARCH_RADIUS;
        reference.largePatch = 2 * Filter::PATCH_RADIUS + 1;
        reference.strengths = 1;
        reference.colourFactor[0] = filter.invStrengthSq;
        reference.featureFactor[0] = 1.0;
        return reference;
    }

    struct Result {
        // When set, at() stopped early and the other fields are all zero.
        bool quiet;
        double colour[3][3];
        double derivative[3][3];
        double weightSum[3];
    };

    static double channel(Rgb const& value, int const c) { return c == 0 ? value.r : c == 1 ? value.g : value.b; }

    double i(int const x, int const y, int const c) const { return channel((*image)(x, y), c); }
    double v(int const x, int const y, int const c) const { return channel((*variance)(x, y), c); }

    // The patch term of u and v in channel c; 0 / 0 counts as 0.
    double term(int const ux, int const uy, int const vx, int const vy, int const c) const {
        // Not symmetric in u and v. With d = 0.5, vu = 0.1, vv = 0.3, alpha = 1 and epsilon = 0 it
        // is (0.25 - 0.2) / 0.4 = 0.125; with the variances swapped the numerator is 0.25 - 0.4
        // and the term becomes 0.
        double const d = i(ux, uy, c) - i(vx, vy, c);
        double const vu = v(ux, uy, c);
        double const vv = v(vx, vy, c);
        double const t = (d * d - alpha * (vu + std::min(vu, vv))) / (epsilon + vu + std::min(vv, 1000.0 * vu));
        return std::isnan(t) ? 0.0 : std::max(0.0, t);
    }

    // exp(x), taken as a power of two: x = -1 gives about 0.368.
    static double e(double const x) { return exp2Approx(Float4(float(x * double(log2e))))[0]; }

    double featureDistance(int const p, int const q, double const r) const {
        // Also the result without features. With a positive factor the feature weight is then
        // above 1, so it does not limit a colour weight of at most 1.
        double largest = -1.0;
        for (int f = 0; features && f < features->size(); ++f) {
            Feature<Float4> const& feature = (*features)[f];
            for (int lane = 0; lane < 4; ++lane) {
                double const fp = feature.values()[p][lane];
                double const fq = feature.values()[q][lane];
                double const wp = feature.variances()[p][lane];
                double const wq = feature.variances()[q][lane];
                double const floor = double(feature.normalizationFloor()[lane]) * featureScale * r;
                // The divisor is the gradient at p or the floor, whichever is larger; q's gradient
                // plays no part. A lane that comes out as 0 / 0 is skipped below and leaves the
                // maximum alone.
                double const g =
                    ((fp - fq) * (fp - fq) - double(feature.varianceCancellation()[lane]) * (wp + std::min(wp, wq))) /
                    std::max(floor, double(feature.gradients()[p][lane])) * double(feature.distanceScale()[lane]);
                if (!std::isnan(g)) {
                    largest = std::max(largest, g);
                }
            }
        }
        return largest;
    }

    Result at(int const x, int const y) const {
        int const width = image->width();
        int const height = image->height();
        Result result{};
        double noise = 0.0;
        double brightness = 0.0;
        for (int c = 0; c < 3; ++c) {
            noise += v(x, y, c) / 3.0;
            brightness += i(x, y, c) * i(x, y, c) / 3.0;
        }
        // The negated comparison also sends NaN and a black pixel without variance this way. For a
        // grey of 1 the limit is a variance of 1e-4.
        if (!(noise > 1e-4 * brightness)) {
            result.quiet = true;
            return result;
        }
        // Beyond this distance from the border every patch of every candidate fits in the image.
        // Search radius 3 and patch side 5 give 3 + 2 = 5, so at width 11 only x = 5 is interior.
        int const band = searchRadius + largePatch / 2;
        bool const boundary = x < band || y < band || x >= width - band || y >= height - band;
        int const l = largePatch / 2;
        int const s = smallPatch / 2;
        double a[3][3] = {};
        double b[3][3] = {};
        double wa[3] = {};
        double wb[3] = {};
        for (int dy = -searchRadius; dy <= searchRadius; ++dy) {
            for (int dx = -searchRadius; dx <= searchRadius; ++dx) {
                int const qx = x + dx;
                int const qy = y + dy;
                if (qx < 0 || qy < 0 || qx >= width || qy >= height) {
                    continue;
                }
                double small = 0.0;
                double large = 0.0;
                int count = 0;
                for (int oy = -l; oy <= l; ++oy) {
                    for (int ox = -l; ox <= l; ++ox) {
                        // Both pixels of a pair must exist. At the corner (0, 0), compared with
                        // itself, a patch of side 5 keeps 9 of 25 pairs. The count cannot be 0,
                        // because the offset (0, 0) is inside for each candidate left.
                        bool const inside = x + ox >= 0 && qx + ox >= 0 && y + oy >= 0 && qy + oy >= 0 &&
                                            x + ox < width && qx + ox < width && y + oy < height && qy + oy < height;
                        if (!inside) {
                            continue;
                        }
                        double t = 0.0;
                        for (int c = 0; c < 3; ++c) {
                            t += term(x + ox, y + oy, qx + ox, qy + oy, c) / 3.0;
                        }
                        large += t;
                        ++count;
                        if (std::abs(ox) <= s && std::abs(oy) <= s) {
                            small += t;
                        }
                    }
                }
                // First-order change of the distance when the centre pixel's colour rises by 1 %:
                // 2 * 0.01 * i * (i - iq) over the denominator used in term(). Only one pixel of
                // the patch changes, hence the division by the patch area.
                double delta = 0.0;
                for (int c = 0; c < 3; ++c) {
                    double const vp = v(x, y, c);
                    delta += 0.02 * i(x, y, c) * (i(x, y, c) - i(qx, qy, c)) /
                             (epsilon + vp + std::min(v(qx, qy, c), 1000.0 * vp)) / 3.0;
                }
                delta /= double(largePatch * largePatch);
                double const r = spatialFloor ? double(Detail::spatialDistance(dx, dy)) : 1.0;
                double const featureD = featureDistance(y * width + x, qy * width + qx, r);
                for (int k = 0; k < strengths; ++k) {
                    // Near the border every strength uses the clipped large patch, averaged over
                    // the pairs it kept.
                    double const d = boundary             ? large / count
                                     : k < smallStrengths ? small / double(smallPatch * smallPatch)
                                                          : large / double(largePatch * largePatch);
                    double const wf = e(-featureD * featureFactor[k]);
                    double const w = std::min(e(-colourFactor[k] * d), wf);
                    double const wp = std::min(e(-colourFactor[k] * (d + delta)), wf);
                    for (int c = 0; c < 3; ++c) {
                        a[k][c] += w * i(qx, qy, c);
                        b[k][c] += wp * 1.01 * i(qx, qy, c);
                    }
                    wa[k] += w;
                    wb[k] += wp;
                }
            }
        }
        for (int k = 0; k < strengths; ++k) {
            for (int c = 0; c < 3; ++c) {
                // The pixel is its own candidate. With non-negative noise cancellation its
                // distance is 0 and its weight about 1, which keeps the sum away from 0.
                result.colour[k][c] = a[k][c] / wa[k];
                // In an even area of colour 1 the brighter sums give 1.01, so this is 0.01 /
                // 0.010001, just under 1. The small constant keeps black pixels finite.
                result.derivative[k][c] = (b[k][c] / wb[k] - result.colour[k][c]) / (0.01 * i(x, y, c) + 1e-6);
            }
            result.weightSum[k] = wa[k];
        }
        return result;
    }
};

} // namespace Tessra::Testing
