/*
 * Samples how far a path travels inside a homogeneous medium and in which direction it scatters,
 * with colour channels that may have different extinctions. Both samplers pick one channel in
 * proportion to the path weight, reuse what is left of the same random number to sample within it,
 * and then divide by or report a density mixed over the channels. Guided sampling first derives
 * kappa from the albedo, and that one set of parameters stretches distances and bends directions.
 * The functions keep no state between calls.
 */
#include "renderer/shading/ParticleTracerMedia.h"

#include "base/math/MathConstants.h"
#include "renderer/raytracing/MediumStack.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessra::ParticleTracerMedia {

namespace {

constexpr float ONE_BELOW_ONE = 0.99999988f;
constexpr float SMALLEST_REMAINDER = 1.1920929e-7f;
constexpr float MIN_MIXTURE = 0.000001f;
constexpr float KAPPA_NEAR_WHITE = 0.00059802f;
// Keeps kappa below 1, so that nu - 1 stays positive in the logarithm of the norm.
constexpr float KAPPA_LIMIT = 0.99999899f;
using Math::TWO_PI;

float channel(WideRGB const& color, int const index) noexcept {
    return index == 0 ? color.r : index == 1 ? color.g : color.b;
}

// exp(-sigma d), 1 where the extinction is not above 0.
float transmission(float const sigma, float const distance) noexcept {
    // Without the test, zero extinction over an infinite distance would give NaN.
    return sigma > 0.f ? std::exp(-sigma * distance) : 1.f;
}

} // namespace

float kappaOf(float const albedo) noexcept {
    // The series below reaches 0 at albedo 1, where nu = 1 / kappa would be infinite.
    if (albedo >= 0.999999f) {
        return KAPPA_NEAR_WHITE;
    }
    if (albedo > 0.56f) {
        float const x = 1.f - albedo;
        float const series = 1.f - 0.4f * x - 0.068571426f * x * x - 0.016f * x * x * x + 0.0024638218f * x * x * x * x;
        return std::sqrt(3.f) * std::sqrt(x) * series;
    }
    // At 0.1, exp(2 / a) is about 4.9e8, so the expansion below differs from 1 by only about 4e-9
    // and would meet the limit anyway; an albedo of 0 would divide by zero.
    if (albedo <= 0.1f) {
        return KAPPA_LIMIT;
    }
    float const a = albedo;
    float const e = std::exp(2.f / a);
    float const sum = 1.f + (4.f - a) / (a * e) + (24.f - 12.f * a + a * a) / (a * a * e * e) +
                      (512.f - 384.f * a + 72.f * a * a - 3.f * a * a * a) / (3.f * a * a * a * e * e * e);
    return std::min(KAPPA_LIMIT, 1.f - 2.f * sum / e);
}

GuidedChannels guidedChannels(WideRGB const& albedo) noexcept {
    GuidedChannels channels;
    for (int c = 0; c < 3; ++c) {
        float const kappa = kappaOf(channel(albedo, c));
        float const nu = 1.f / kappa;
        channels.kappa[c] = kappa;
        channels.nu[c] = nu;
        // The integral of 1 / (1 - kappa x) over x from -1 to 1, which normalises the direction
        // density.
        channels.norm[c] = nu * std::log((nu + 1.f) / (nu - 1.f));
    }
    return channels;
}

void channelProbabilities(WideRGB const& weight, WideRGB const& albedo, float (&probabilities)[3]) noexcept {
    float const sum = weight.r + weight.g + weight.b;
    if (sum >= 1e-12f) {
        for (int c = 0; c < 3; ++c) {
            probabilities[c] = channel(weight, c) / sum;
        }
        return;
    }
    // A path without weight still needs a channel: albedo (0.5, 0, 0.2) gives (0.5, 0, 0.5). A
    // black albedo leaves all three at 0.
    float count = 0.f;
    for (int c = 0; c < 3; ++c) {
        probabilities[c] = channel(albedo, c) > 0.f ? 1.f : 0.f;
        count += probabilities[c];
    }
    for (float& probability : probabilities) {
        probability = count > 0.f ? probability / count : 0.f;
    }
}

int pickChannel(float const (&probabilities)[3], float& u) noexcept {
    float start = 0.f;
    int last = 0;
    // With probabilities (0.25, 0, 0.75), u = 0.4 passes red, skips green and picks blue, leaving
    // u = (0.4 - 0.25) / 0.75 = 0.2.
    for (int c = 0; c < 3; ++c) {
        if (!(probabilities[c] > 0.f)) {
            continue;
        }
        last = c;
        float const end = start + probabilities[c];
        if (u < end) {
            u = std::min((u - start) / probabilities[c], ONE_BELOW_ONE);
            return c;
        }
        start = end;
    }
    // Rounding left u beyond the last share: it belongs to the last channel.
    u = ONE_BELOW_ONE;
    return last;
}

float freeFlight(float const extinction, float const u) noexcept {
    if (!(extinction > 0.f)) {
        return std::numeric_limits<float>::infinity();
    }
    // The floor keeps the logarithm finite, which limits a flight to about 16 mean free paths.
    float const remainder = u >= ONE_BELOW_ONE ? SMALLEST_REMAINDER : 1.f - u;
    return -std::log(remainder) / extinction;
}

DistanceSample sampleDistance(CachedMedium const& medium, WideRGB const& weight, float const length, float u,
                              GuidedChannels const* const guided, float const mu,
                              WideRGB const& shaderTransmission) noexcept {
    float probabilities[3];
    channelProbabilities(weight, medium.albedo, probabilities);
    float sampling[3];
    for (int c = 0; c < 3; ++c) {
        float const sigma = channel(medium.extinction, c);
        // Kappa below 1 keeps this positive for any cosine. With kappa 0.9 and mu 1 it is a tenth
        // of sigma, so the same u travels ten times as far.
        sampling[c] = guided ? sigma * (1.f - guided->kappa[c] * mu) : sigma;
    }
    int const chosen = pickChannel(probabilities, u);
    float const t = freeFlight(sampling[chosen], u);

    DistanceSample sample;
    bool const reachesEnd = t >= length;
    sample.distance = reachesEnd ? length : t;
    float mixture = 0.f;
    for (int c = 0; c < 3; ++c) {
        // Reaching the end is an event with a probability, while stopping inside has a density per
        // unit length, hence the extra factor. With plain sampling and an extinction of 2 in all
        // channels, the division below yields 1 at the end and 0.5 inside, before the shader
        // transmission.
        float const value = reachesEnd ? transmission(sampling[c], length)
                                       : sampling[c] * transmission(sampling[c], t);
        mixture += probabilities[c] * value;
    }
    // Written as a negation so that NaN also ends here.
    if (!(mixture >= MIN_MIXTURE)) {
        sample.distance = length;
        sample.factor = WideRGB(1.f);
        sample.degenerate = true;
        return sample;
    }
    float const d = sample.distance;
    WideRGB const travelled(transmission(medium.extinction.r, d), transmission(medium.extinction.g, d),
                            transmission(medium.extinction.b, d));
    sample.factor = shaderTransmission * travelled / mixture;
    return sample;
}

Dir sampleGuidedDirection(GuidedChannels const& channels, WideRGB const& weight, WideRGB const& albedo,
                          Dir const& guideNormal, Vector2 const u, float& density) noexcept {
    float probabilities[3];
    channelProbabilities(weight, albedo, probabilities);
    float u0 = u.x;
    int const chosen = pickChannel(probabilities, u0);
    float const nu = channels.nu[chosen];
    // Inverts the cumulative distribution of 1 / (1 - kappa cosTheta): u0 = 0 gives -1 and u0 near
    // 1 gives nearly 1, along the normal. For nu = 1.25, u0 = 0.5 gives 1.25 - 2.25 / 3 = 0.5.
    float const cosTheta =
        std::clamp(nu - (nu + 1.f) * std::pow((nu - 1.f) / (nu + 1.f), std::min(u0, ONE_BELOW_ONE)), -1.f, 1.f);
    float const sinTheta = std::sqrt(std::max(0.f, 1.f - cosTheta * cosTheta));
    float const phi = TWO_PI * u.y;

    // A reference nearly parallel to the normal would make the cross product too short to
    // normalise. The guide normal itself must have unit length.
    Dir const reference = std::abs(guideNormal.z) > 0.999f ? Dir(1.f, 0.f, 0.f) : Dir(0.f, 0.f, 1.f);
    Dir const axisU = normalize(cross(guideNormal, reference));
    Dir const axisV = cross(guideNormal, axisU);
    Dir const direction =
        axisU * (std::cos(phi) * sinTheta) + axisV * (std::sin(phi) * sinTheta) + guideNormal * cosTheta;

    density = 0.f;
    // Any channel with a share could have produced this direction, so all of them count, not just
    // the chosen one.
    for (int c = 0; c < 3; ++c) {
        if (probabilities[c] > 0.f) {
            density += probabilities[c] / ((1.f - channels.kappa[c] * cosTheta) * TWO_PI * channels.norm[c]);
        }
    }
    return direction;
}

} // namespace Tessra::ParticleTracerMedia
