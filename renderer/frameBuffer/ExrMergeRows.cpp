#include "renderer/frameBuffer/ExrMergeRows.h"

#include "renderer/frameBuffer/FilmAtomics.h"

#include <smmintrin.h>

#include <cmath>
#include <limits>

namespace Tessra::ExrMergeRows {

namespace {

// Bounds that keep every pixel's sums finite under the samples and merges still to come: a file
// pixel's weight counts at most 2^32 samples, and a merged pixel's mean times its weight, its alpha
// sum and its splats stay 2^20 times below the largest float.
constexpr double MAX_FILE_WEIGHT = 4294967296.0;
constexpr double MAX_PIXEL_SUM = double(std::numeric_limits<float>::max()) / 1048576.0;
// A sample's alpha is a coverage from 0 to 1; its mean in a dump may stray from that by the
// rounding of the float sums it is the quotient of.
constexpr float ALPHA_SLACK = 1.f / 1024.f;

// The file pixel's sample: the means in lanes 0 to 2, the alpha (or 0) in lane 3.
__m128 sampleAt(ChannelRow const& file, int const i) noexcept {
    return _mm_setr_ps(file.red[i], file.green[i], file.blue[i], file.alpha ? file.alpha[i] : 0.f);
}

// All four lanes hold finite numbers (x * 0 is 0 only for finite x).
bool finite(__m128 const value) noexcept {
    __m128 const zero = _mm_setzero_ps();
    return _mm_movemask_ps(_mm_cmpeq_ps(_mm_mul_ps(value, zero), zero)) == 0xF;
}

// The rule for every channel: a positive finite weight and finite values.
bool merges(float const weight, __m128 const sample) noexcept {
    return mergeable(weight) && finite(sample);
}

// Whether an old sum plus an addition stays within MAX_PIXEL_SUM.
bool bounded(double const oldSum, double const addition) noexcept {
    return std::abs(oldSum + addition) <= MAX_PIXEL_SUM;
}

} // namespace

bool mergeable(float const weight) noexcept {
    return weight > 0.f && weight <= std::numeric_limits<float>::max();
}

RowCheck checkChannelRow(Rgb const* const pixels, float const* const alphaSums, float const* const weights,
                         ChannelRow const& file, int const count, bool const ofSquares) noexcept {
    for (int i = 0; i < count; ++i) {
        float const fileWeight = weights[i];
        __m128 const sample = sampleAt(file, i);
        if (!merges(fileWeight, sample)) {
            continue;
        }
        if (fileWeight > MAX_FILE_WEIGHT) {
            return RowCheck::WEIGHT;
        }
        if (ofSquares && (_mm_movemask_ps(_mm_cmplt_ps(sample, _mm_setzero_ps())) & 0x7) != 0) {
            return RowCheck::NEGATIVE;
        }
        Rgb const& old = pixels[i];
        double const oldWeight = old.w;
        float const means[3] = {file.red[i], file.green[i], file.blue[i]};
        float const before[3] = {old.r, old.g, old.b};
        for (int lane = 0; lane < 3; ++lane) {
            double const oldSum = oldWeight == 0. ? 0. : double(before[lane]) * oldWeight;
            if (!bounded(oldSum, double(means[lane]) * fileWeight)) {
                return RowCheck::SUMS;
            }
        }
        if (file.alpha) {
            float const alpha = file.alpha[i];
            if (!(alpha >= -ALPHA_SLACK && alpha <= 1.f + ALPHA_SLACK)) {
                return RowCheck::ALPHA;
            }
            if (!bounded(alphaSums[i], double(fileWeight) * alpha)) {
                return RowCheck::SUMS;
            }
        }
    }
    return RowCheck::PASSED;
}

void mergeChannelRow(Rgb* const pixels, float* const alphaSums, float const* const weights, ChannelRow const& file,
                     int const count) noexcept {
    for (int i = 0; i < count; ++i) {
        float const fileWeight = weights[i];
        __m128 const sample = sampleAt(file, i);
        if (!merges(fileWeight, sample)) {
            continue;
        }
        // Lane 3 of the stored pixel is the weight; the sample's alpha there never reaches it.
        __m128 const sampleWeight = _mm_set1_ps(fileWeight);
        __m128 const old = _mm_load_ps(&pixels[i].r);
        __m128 const oldWeight = _mm_shuffle_ps(old, old, _MM_SHUFFLE(3, 3, 3, 3));
        if (_mm_cvtss_f32(oldWeight) == 0.f) {
            FilmAtomics::store(pixels[i], _mm_blend_ps(sample, sampleWeight, 0x8));
        } else {
            __m128 const weight = _mm_add_ps(oldWeight, sampleWeight);
            if (!mergeable(_mm_cvtss_f32(weight))) {
                continue;
            }
            __m128 const sum = _mm_add_ps(_mm_mul_ps(sampleWeight, sample), _mm_mul_ps(oldWeight, old));
            FilmAtomics::store(pixels[i], _mm_blend_ps(_mm_div_ps(sum, weight), weight, 0x8));
        }
        if (file.alpha) {
            FilmAtomics::store(alphaSums[i], alphaSums[i] + fileWeight * file.alpha[i]);
        }
    }
}

double mergedWeight(float const* const weights, ChannelRow const& file, int const count) noexcept {
    double sum = 0.;
    for (int i = 0; i < count; ++i) {
        sum += merges(weights[i], sampleAt(file, i)) ? double(weights[i]) : 0.;
    }
    return sum;
}

RowCheck checkSplatRow(Rgb const* const splats, float const* const* const fileSplats, int const count) noexcept {
    for (int i = 0; i < count; ++i) {
        float const old[3] = {splats[i].r, splats[i].g, splats[i].b};
        for (int lane = 0; lane < 3; ++lane) {
            float const splat = fileSplats[lane][i];
            if (std::isfinite(splat) && !bounded(old[lane], splat)) {
                return RowCheck::SPLATS;
            }
        }
    }
    return RowCheck::PASSED;
}

void mergeSplatRow(Rgb* const splats, float const* const* const fileSplats, int const count) noexcept {
    __m128 const zero = _mm_setzero_ps();
    for (int i = 0; i < count; ++i) {
        __m128 const splat = _mm_setr_ps(fileSplats[0][i], fileSplats[1][i], fileSplats[2][i], 0.f);
        __m128 const finiteLanes = _mm_cmpeq_ps(_mm_mul_ps(splat, zero), zero);
        FilmAtomics::store(splats[i], _mm_add_ps(_mm_load_ps(&splats[i].r), _mm_and_ps(splat, finiteLanes)));
    }
}

bool anyFinite(float const* const* const fileSplats, int const count) noexcept {
    for (int i = 0; i < count; ++i) {
        for (int lane = 0; lane < 3; ++lane) {
            if (std::isfinite(fileSplats[lane][i])) {
                return true;
            }
        }
    }
    return false;
}

} // namespace Tessra::ExrMergeRows
