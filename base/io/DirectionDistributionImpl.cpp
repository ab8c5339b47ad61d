/*
 * Turns a table of intensities over polar and azimuth angles into a function of direction, and
 * derives from it a sampling grid size, an average, a main direction and a culling normal. A
 * lookup converts the direction to degrees, brackets each angle between two table entries and
 * blends the four values around it. The emission sides are found by running that same lookup over
 * the whole grid, so they follow its cut-off and mirroring rules too.
 */
#include "base/io/DirectionDistributionImpl.h"

#include "base/common/Exception.h"
#include "base/io/DirectionGrid.h"
#include "base/math/MathConstants.h"
#include "base/system/Resources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Tessra {

namespace {

using Math::PI;
using Math::TWO_PI;
constexpr float DEGREES_PER_RADIAN = 57.295776f;
constexpr int MAX_RESOLUTION = 1000;

// Where a value lies in an increasing list of angles: the two entries around it and the weight of
// the upper one.
struct Bracket {
    int lo = 0;
    int hi = 0;
    float weight = 0.f;
};

// The search finds the first angle greater than the given one; the entry before it is lo. With
// angles 0, 45 and 90, an angle of 60 gives above 2, lo 1, hi 2 and a weight of 15 / 45. Outside
// the list the weight stays 0, so the edge value is held, not extrapolated. The list must not be
// empty.
Bracket bracket(float const angle, Array<float, HeapAllocator, int> const& angles) {
    const int count = angles.size();
    const int above = int(std::upper_bound(angles.data(), angles.data() + count, angle) - angles.data());
    Bracket result;
    result.lo = above == 0 ? 0 : above - 1;
    result.hi = std::min(result.lo + 1, count - 1);
    if (result.lo != result.hi && angle > angles[0]) {
        result.weight = (angle - angles[result.lo]) / (angles[result.hi] - angles[result.lo]);
    }
    return result;
}

// The processor's packed maximum: where either operand is not a number, the new value is taken.
float packedMax(float const current, float const candidate) {
    return current > candidate ? current : candidate;
}

// The azimuth step from one horizontal angle to the next, turned by whole turns until it is
// positive. Increasing angles need at most one turn; the bound keeps lists of absurd angles, which
// a turn can't change, from looping forever.
float azimuthStep(float const from, float const to) {
    constexpr int MAX_TURNS = 16;
    float step = to - from;
    // The step from the last angle back to the first needs the turn: 270 to 0 gives -270, then 90.
    // A single angle paired with itself gives 360.
    for (int turn = 0; step <= 0.f && turn < MAX_TURNS; ++turn) {
        step += 360.f;
    }
    return step;
}

// 4 * trunc(product) as a grid size; a product that is not finite proposes nothing.
int proposal(float const product) {
    if (!std::isfinite(product)) {
        return 0;
    }
    // Truncation comes before the multiplication, so 2.9 proposes 8, not 11.
    const double size = 4.0 * std::trunc(double(product));
    // Clamped while still a double, because converting an out-of-range value to int is undefined.
    return int(std::clamp(size, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

} // namespace

DirectionDistributionImpl::DirectionDistributionImpl(Array<float, HeapAllocator, int> const& vertical,
                                                     Array<float, HeapAllocator, int> const& horizontal,
                                                     Bitmap<float, true> const& values)
    : mVertical(vertical), mHorizontal(horizontal), mValues(values) {
    if (mVertical.empty() || mHorizontal.empty()) {
        throw Exception("A direction distribution needs at least one vertical and one horizontal angle.");
    }
    // tableValue relies on this count to stay inside the table. The product is taken in 64 bits so
    // that it can't overflow int.
    if (mValues.pixelCount() != std::int64_t(mVertical.size()) * mHorizontal.size()) {
        STOP;
    }
    // The average must come first: computeEmissionSides sizes its grid through
    // requestedResolution, which divides by it. With the average still 0, no quotient would be
    // finite and the grid would shrink to the table's own size.
    computeAverage();
    computeEmissionSides();
}

float DirectionDistributionImpl::tableValue(int const horizontal, int const vertical) const {
    return mValues[std::int64_t(horizontal) * mVertical.size() + vertical];
}

float DirectionDistributionImpl::value(Dir const& direction) const {
    // acos measures from +Z while the table counts from -Z, hence the difference: z = -1 gives 0
    // degrees, z = 0 gives 90.
    const float polar = (PI - std::acos(direction.z)) * DEGREES_PER_RADIAN;
    // Without this exit, bracket would hold the value at the last angle and spread it over the
    // whole upper half.
    if (polar > 90.f && mVertical[mVertical.size() - 1] <= 90.f) {
        return 0.f;
    }
    float azimuth = std::atan2(direction.y, direction.x);
    if (azimuth < 0.f) {
        azimuth += TWO_PI;
    }
    azimuth *= DEGREES_PER_RADIAN;
    // Mirrors the azimuth for a half table: 270 reads the entry for 90. The tolerance accepts a
    // last angle that is not exactly 180.
    if (azimuth > 180.f && std::fabs(mHorizontal[mHorizontal.size() - 1] - 180.f) < 1e-4f) {
        azimuth = 360.f - azimuth;
    }
    const Bracket h = bracket(azimuth, mHorizontal);
    const Bracket v = bracket(polar, mVertical);
    const float rowLo = tableValue(h.lo, v.hi) * v.weight + tableValue(h.lo, v.lo) * (1.f - v.weight);
    const float rowHi = tableValue(h.hi, v.hi) * v.weight + tableValue(h.hi, v.lo) * (1.f - v.weight);
    return rowHi * h.weight + (1.f - h.weight) * rowLo;
}

// The steepest change per degree, relative to the average, sets the grid size. With an average of
// 4 and a steepest polar change of 1 per degree, 0.25 * 180 = 45 proposes 180 rows. Proposals are
// capped at MAX_RESOLUTION, but the result never drops below the table's own counts, even where
// those are larger.
Pixel DirectionDistributionImpl::requestedResolution() const {
    const int verticalCount = mVertical.size();
    const int horizontalCount = mHorizontal.size();
    float verticalGradient = 0.f;
    float horizontalGradient = 0.f;
    if (verticalCount >= 2) {
        for (int i = 0; i < horizontalCount; ++i) {
            // The last azimuth is compared with the first, across the 360 degree seam.
            const int next = i + 1 == horizontalCount ? 0 : i + 1;
            const float step = azimuthStep(mHorizontal[i], mHorizontal[next]);
            for (int j = 0; j + 1 < verticalCount; ++j) {
                verticalGradient = packedMax(verticalGradient, std::fabs(tableValue(i, j + 1) - tableValue(i, j)) /
                                                                   (mVertical[j + 1] - mVertical[j]));
                horizontalGradient =
                    packedMax(horizontalGradient, std::fabs(tableValue(next, j) - tableValue(i, j)) / step);
            }
        }
    }
    const float average = getAvgIntensity();
    const Pixel proposed(proposal((horizontalGradient / average) * 360.f), proposal((verticalGradient / average) * 180.f));
    const Pixel chosen(std::max(horizontalCount, std::min(proposed.x, MAX_RESOLUTION)),
                      std::max(verticalCount, std::min(proposed.y, MAX_RESOLUTION)));
    return chosen;
}

// A plain mean of the entries: those near the poles count as much as those at the horizon,
// whatever solid angle they cover.
void DirectionDistributionImpl::computeAverage() {
    float sum = 0.f;
    for (int h = 0; h < mHorizontal.size(); ++h) {
        for (int v = 0; v < mVertical.size(); ++v) {
            sum += tableValue(h, v);
        }
    }
    mAvgIntensity = sum / float(mVertical.size() * mHorizontal.size());
}

void DirectionDistributionImpl::computeEmissionSides() {
    const Pixel resolution = requestedResolution();
    float meanX = 0.f;
    float meanY = 0.f;
    float meanZ = 0.f;
    float up = 0.f;
    float down = 0.f;
    if (resolution.x >= 1 && resolution.y >= 1) {
        for (int i = 0; i < resolution.x; ++i) {
            const Detail::GridColumn column = Detail::gridColumn(i, resolution.x);
            for (int j = 0; j < resolution.y; ++j) {
                const Detail::GridRow row = Detail::gridRow(j, resolution.y);
                const Dir sample = Detail::gridDirection(column, row);
                const float weight = value(sample);
                // The top half of the grid has z above 0; a row exactly on the horizon counts as
                // down.
                if (row.t < 0.5f) {
                    up += weight;
                } else {
                    down += weight;
                }
                meanX += weight * sample.x;
                meanY += weight * sample.y;
                meanZ += weight * sample.z;
            }
        }
    }
    // A single column samples one azimuth only, so its horizontal sums reflect the grid, not the
    // light.
    if (resolution.x == 1) {
        meanX = 0.f;
        meanY = 0.f;
    }
    const bool significant = std::fabs(meanX) >= 1e-4f || std::fabs(meanY) >= 1e-4f || std::fabs(meanZ) >= 1e-4f;
    // Up needs a positive vertical sum and at least one sum of 1e-4 or more; everything else, a
    // dark table included, gives down.
    mMeanDirection = meanZ > 0.f && significant ? Dir(0.f, 0.f, 1.f) : Dir(0.f, 0.f, -1.f);

    // A side with less than a thousandth of the sampled intensity counts as unlit: 1 up against
    // 1999 down gives 0.0005 and a normal of -Z. If both sums are 0, the quotient is not a number,
    // both comparisons fail and the normal stays zero.
    if (up / (up + down) < 0.001f) {
        mCullingPlaneNormal = Dir(0.f, 0.f, -1.f);
    } else if (down / (up + down) < 0.001f) {
        mCullingPlaneNormal = Dir(0.f, 0.f, 1.f);
    } else {
        mCullingPlaneNormal = Dir(0.f, 0.f, 0.f);
    }
}

} // namespace Tessra
