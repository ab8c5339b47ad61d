#pragma once

#include "base/common/Array.h"
#include "base/io/DirectionDistribution.h"
#include "base/math/Bitmap.h"

namespace Tessra {

// A direction distribution from a table of intensities over vertical (polar) and horizontal
// (azimuth) angles in degrees, both lists increasing, blended bilinearly between the angles.
// Tables whose vertical angles end at 90 emit nothing above the horizon; tables whose horizontal
// angles end at 180 are mirrored onto the other half of the azimuths.
class DirectionDistributionImpl final : public Abstract::DirectionDistribution {
public:
    // values holds, for horizontal index h and vertical index v, the intensity at h * V + v: its
    // extents are (H, V). Throws Exception when either angle list is empty.
    DirectionDistributionImpl(Array<float, HeapAllocator, int> const& vertical,
                              Array<float, HeapAllocator, int> const& horizontal, Bitmap<float, true> const& values);

    float value(Dir const& direction) const override;
    Pixel requestedResolution() const override;
    float getAvgIntensity() const override { return mAvgIntensity; }
    Dir getMeanDirection() const override { return mMeanDirection; }
    Dir getCullingPlaneNormal() const override { return mCullingPlaneNormal; }

private:
    float tableValue(int horizontal, int vertical) const;
    void computeAverage();
    void computeEmissionSides();

    Array<float, HeapAllocator, int> mVertical;
    Array<float, HeapAllocator, int> mHorizontal;
    Bitmap<float, true> mValues;
    float mAvgIntensity = 0.f;
    Dir mMeanDirection;
    Dir mCullingPlaneNormal;
};

} // namespace Tessra
