/*
 * Renders the environment into a bitmap stored column by column, one azimuth per column. Each
 * column is a single lookUpRun writing its own stretch of `height` pixels, so columns can be
 * filled in any order or in parallel. The directions passed to the lookup are the negated
 * propagation directions.
 */
#include "renderer/lights/EnviroBitmap.h"

#include "base/thread/ParallelFor.h"
#include "renderer/lights/EnviroMapping.h"
#include "renderer/lights/EnviroRadiance.h"

#include <cmath>
#include <cstdint>

namespace Tessra {

namespace {

constexpr unsigned long COLUMNS_PER_TASK = 50;

// The largest float that converts to an int without leaving its range.
constexpr float INT_LIMIT = 2147483520.f;

// Truncation toward zero, limited to [0, INT_LIMIT].
int truncatedCount(float const value) noexcept {
    // Written as a negation so that NaN gives 0 too.
    if (!(value > 0.f)) {
        return 0;
    }
    return value < INT_LIMIT ? int(value) : int(INT_LIMIT);
}

} // namespace

Pixel enviroBitmapSize(int const resolution) noexcept {
    float const res = float(resolution);
    return Pixel(truncatedCount(res * 1.41f), truncatedCount(res / 1.41f));
}

void renderEnviroBitmap(EnviroRadiance const& environment, Scheduler* const scheduler,
                        Bitmap<WideRGB, true>& bitmap) {
    // Returning here also keeps the divisions by width and height below away from zero.
    if (bitmap.pixelCount() == 0) {
        return;
    }
    int const width = bitmap.width();
    int const height = bitmap.height();
    WideRGB* const pixels = bitmap.data();
    auto const fillColumn = [=, &environment](int const x) {
        auto const [sinPhi, cosPhi] = LightMath::sinCos(EnviroMath::TWO_PI * (float(x) + 0.5f) / float(width));
        environment.lookUpRun(0.5f, height, [=](int const y) {
            // Equal steps in z cut the sphere into bands of equal area, so rows need no sine
            // weight: height 4 gives z = 0.75, 0.25, -0.25, -0.75.
            float const z = 1.f - 2.f * (float(y) + 0.5f) / float(height);
            float const s = std::sqrt(std::max(0.f, 1.f - z * z));
            return Dir(-s * cosPhi, -s * sinPhi, -z);
        }, pixels + std::int64_t(x) * height);
    };
    if (!scheduler) {
        for (int x = 0; x < width; ++x) {
            fillColumn(x);
        }
        return;
    }
    parallelFor(0, width, COLUMNS_PER_TASK, TASK_PRIORITY_NORMAL, *scheduler, Optional<long long>(),
                fillColumn);
}

} // namespace Tessra
