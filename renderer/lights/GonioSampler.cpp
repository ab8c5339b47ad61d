/*
 * Turns a measured distribution of emission into a table and draws directions from it. The
 * constructor samples the distribution at cell centres, builds the importance tables and stores
 * the inverse integral. lookup and draw depend on that state; draw works in the profile's frame,
 * rotates the result to world space by the frame at the given time, and applies the culling test
 * there.
 */
#include "renderer/lights/GonioSampler.h"

#include "base/io/DirectionDistribution.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

GonioSampler::GonioSampler(Abstract::DirectionDistribution const& distribution, AnimatedType<Matrix33> const& frame,
                           bool const twoSided)
    : twoSided(twoSided), iesFrame(frame) {
    Pixel const requested = distribution.requestedResolution();
    int const width = std::clamp(requested.x, 1, MAX_RESOLUTION);
    int const height = std::clamp(requested.y, 1, MAX_RESOLUTION);
    table.resize(Pixel(width, height));
    float largest = 0.f;
    for (int i = 0; i < width; ++i) {
        auto const [sinPhi, cosPhi] = LightMath::sinCos(LightMath::TWO_PI * (float(i) + 0.5f) / float(width));
        for (int j = 0; j < height; ++j) {
            float const z = 1.f - 2.f * (float(j) + 0.5f) / float(height);
            float const s = std::sqrt(std::max(0.f, 1.f - z * z));
            float const value = distribution.value(Dir(s * cosPhi, s * sinPhi, z));
            table(i, j) = value;
            largest = std::max(largest, value);
        }
    }
    meanDirection = distribution.getMeanDirection();
    cullingNormal = distribution.getCullingPlaneNormal();
    // The importance build works on a copy, because lookup still needs the table's own values
    // afterwards.
    Bitmap<float> scratch = table;
    float const integral = importance.construct(scratch);
    // A zero, infinite or undefined integral gives 0 here instead of a division by it.
    invIntegral = integral > 0.f && std::isfinite(integral) ? 1.f / integral : 0.f;
    peakQuotient = 0.2f / (largest * invIntegral / LightMath::FOUR_PI);
}

float GonioSampler::lookup(Dir const& local) const noexcept {
    int const width = table.width();
    int const height = table.height();
    if (table.pixelCount() == 0) {
        return 0.f;
    }
    float const v = (1.f - local.z) * 0.5f;
    float phi = std::atan2(local.y, local.x);
    // atan2 gives angles from -pi to pi, while the columns run from 0 to 2 pi.
    if (phi < 0.f) {
        phi += LightMath::TWO_PI;
    }
    float const u = phi / LightMath::TWO_PI;
    // Directions that are not quite unit (an interpolated frame) or not numbers stay on the table.
    float const x = std::fmin(std::fmax(float(width) * u - 0.5f, -0.5f), float(width));
    float const y = std::fmin(std::fmax(float(height) * v, 0.f), float(height));
    float const xFloor = std::floor(x);
    int x0 = int(xFloor);
    // Columns wrap round the azimuth: with 8 columns and u = 0.03, x is -0.26, so the blend is
    // between column 7 and column 0 with fx = 0.74.
    if (x0 < 0) {
        x0 += width;
    }
    x0 = std::min(x0, width - 1);
    int const x1 = x0 + 1 == width ? 0 : x0 + 1;
    float const fx = x - xFloor;
    int const y0 = std::min(int(y), height - 1);
    // Rows end at the poles, so they clamp instead of wrapping.
    int const y1 = std::min(y0 + 1, height - 1);
    float const fy = y - std::floor(y);
    auto const at = [this](int const i, int const j) { return table(i, j); };
    return (1.f - fx) * ((1.f - fy) * at(x0, y0) + fy * at(x0, y1)) +
           fx * ((1.f - fy) * at(x1, y0) + fy * at(x1, y1));
}

ProfileDraw GonioSampler::draw(float const time, Dir const& n, Vector2 const& w) const noexcept {
    auto const drawn = importance.sample(w);
    float const cosTheta = 1.f - 2.f * drawn.position.y;
    float const sinTheta = std::sqrt(std::max(0.f, 1.f - cosTheta * cosTheta));
    auto const [sinPhi, cosPhi] = LightMath::sinCos(LightMath::TWO_PI * drawn.position.x);
    Dir const local(sinTheta * cosPhi, sinTheta * sinPhi, cosTheta);
    ProfileDraw result;
    result.direction = toWorld(iesFrame.evaluate(time), local);
    if (emitsTowards(n, result.direction)) {
        // With a region value of 6 and a table integral of 2, the factor is 3 and the density 3 /
        // (4 pi), about 0.239.
        result.factor = importance.getRegion(drawn.region).value * invIntegral;
        result.density = result.factor * LightMath::INV_FOUR_PI;
    }
    return result;
}

} // namespace Tessra
