#pragma once

#include "base/common/Array.h"
#include "base/common/Object.h"
#include "renderer/gi/irradianceCache/IcConfig.h"
#include "renderer/gi/irradianceCache/IcRecord.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>

namespace Tessra {

struct FrameView;
class ShadeContext;

// Makes irradiance-cache records. A record samples the hemisphere above one side of a shading
// point with N x M strata of equal cosine-weighted measure (N polar bands, M = N x pi azimuthal
// sectors), two rays per stratum and four more in strata that differ from a neighbour by more than
// the contrast threshold; every ray is traced and fully shaded through the shading core at the
// path weight "secondaryWeight". From the strata it estimates the irradiance, its rotational and
// translational gradients (the stratified estimator of irradiance gradients), the distance to the
// surroundings and the radius of validity.
//
// One factory per precomputation worker: it is used by one thread only and takes no lock. Its
// tables and strata grid are made once; making a record allocates nothing.
class IcRecordFactory : public Noncopyable {
public:
    // One polar stratum: its centre angle and the weights of the translational gradient.
    struct ThetaStratum {
        float theta = 0.f;
        float tanTheta = 0.f;
        // (2 pi / M) sin(lower edge) cos^2(lower edge): the weight of the difference to the
        // stratum above.
        float thetaWeight = 0.f;
        // (cos(lower edge) - cos(upper edge)) / tan(centre): the weight of the difference to the
        // neighbouring sector.
        float phiWeight = 0.f;
    };

    // One azimuthal sector: unit vectors of the tangent plane (z = 0) of the record's frame.
    struct PhiStratum {
        // At the sector's centre azimuth plus pi / 2.
        Dir tangent;
        // At the sector's centre azimuth.
        Dir direction;
        // At the sector's lower edge plus pi / 2.
        Dir edgeTangent;
    };

    struct HemisphereCell {
        WideRGB radianceSum;
        float distanceSum = 0.f;
        std::int32_t sampleCount = 0;
    };

    // The contrast between neighbouring strata above which a stratum gets more samples.
    static constexpr float CONTRAST_THRESHOLD = 0.15f;
    // Samples a refined stratum gets besides its first two.
    static constexpr int REFINEMENT_SAMPLES = 4;

    // The configuration is the solver's and outlives the factory.
    IcRecordFactory(FrameView* session, IcConfig const& config);

    // Samples the hemisphere around the context's shading normal (its negation for the back side)
    // and fills every field of `record`. False, with `record` untouched and the statistic "IC
    // rejected records" of the context's thread raised, when "gi.ic.pathtracingCorners" is on and a
    // first-pass ray within 80 degrees of the normal hits a surface nearer than half the minimum
    // radius.
    bool createRecord(ShadeContext const& context, IcRecord& record, bool front);

    std::int32_t thetaCount() const noexcept { return mThetaCount; }
    std::int32_t phiCount() const noexcept { return mPhiCount; }
    ThetaStratum const& thetaStratum(std::int32_t const j) const noexcept { return mThetaTable[j]; }
    PhiStratum const& phiStratum(std::int32_t const k) const noexcept { return mPhiTable[k]; }
    // The rays traced by every createRecord so far.
    std::uint64_t samplesTraced() const noexcept { return mSamplesTraced; }

private:
    HemisphereCell& cell(std::int32_t const j, std::int32_t const k) noexcept { return mCells[j * mPhiCount + k]; }

    // Traces and shades one ray through stratum (j, k) of the record being made and adds it to the
    // stratum. False, adding nothing, when the ray within 80 degrees of the normal hits a surface
    // nearer than `rejectionDistance`.
    bool renderPixel(std::int32_t j, std::int32_t k, float rejectionDistance);
    // Gives the strata that have no sample or differ from a neighbour more samples, in order.
    void refine();
    // Fills the record from the strata.
    void estimate(IcRecord& record, float minRadius, float maxRadius) const;
    // The largest channel difference of the cells' mean radiances over their mean brightness.
    float contrast(HemisphereCell const& a, HemisphereCell const& b) const noexcept;

    FrameView* const mSession;
    IcConfig const& mConfig;
    std::int32_t const mThetaCount;
    std::int32_t const mPhiCount;
    Array<ThetaStratum> mThetaTable;
    Array<PhiStratum> mPhiTable;
    Array<HemisphereCell> mCells;
    // The local-to-world frame of the record being made: tangent X, bitangent Y and the axis.
    Dir mFrame[3];
    float mMinHitDistance = 0.f;
    // Half the scene's diagonal: the distance a ray that leaves the scene counts.
    float mEscapeDistance = 0.f;
    // The context of the record being made; only valid inside createRecord.
    ShadeContext const* mContext = nullptr;
    std::uint64_t mSamplesTraced = 0;
};

} // namespace Tessra
