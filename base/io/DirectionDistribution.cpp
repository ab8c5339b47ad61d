/*
 * Averages the cosine to a given direction over the hemisphere around it, weighting each sample by
 * the intensity that the concrete distribution returns there.
 */
#include "base/io/DirectionDistribution.h"

#include "base/common/Array.h"
#include "base/io/DirectionGrid.h"
#include "base/math/MathConstants.h"

namespace Tessra::Abstract {

float DirectionDistribution::getMeanCosine(Dir const& direction) const {
    const Pixel resolution = requestedResolution();
    // Rows depend only on j, so they are computed once and reused for each column.
    Array<Detail::GridRow> rows(resolution.y);
    for (int j = 0; j < resolution.y; ++j) {
        rows[j] = Detail::gridRow(j, resolution.y);
    }
    // All cells cover the same solid angle, so this factor cancels in the final quotient.
    const float cellWeight = Math::FOUR_PI / float(resolution.x * resolution.y);
    double weightedCosines = 0.0;
    double weights = 0.0;
    for (int i = 0; i < resolution.x; ++i) {
        const Detail::GridColumn column = Detail::gridColumn(i, resolution.x);
        for (int j = 0; j < resolution.y; ++j) {
            const Dir sample = Detail::gridDirection(column, rows[j]);
            const float cosine = dot(sample, direction);
            if (cosine < 0.f) {
                continue;
            }
            const float weight = value(sample) * cellWeight;
            weightedCosines += cosine * weight;
            weights += weight;
        }
    }
    return float(weightedCosines / weights);
}

} // namespace Tessra::Abstract
