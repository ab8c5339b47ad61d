#pragma once

#include "base/common/Array.h"
#include "base/common/Object.h"
#include "renderer/gi/irradianceCache/IcConfig.h"
#include "renderer/gi/irradianceCache/IcRecord.h"
#include "renderer/gi/irradianceCache/IcSampleBoard.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/shading/SolverParts.h"
#include "renderer/structs/WideRGB.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace Tessra {

// Makes irradiance-cache records. A record samples the hemisphere above one side of a shading
// point with N x M strata of equal cosine-weighted measure (N polar bands, M = N x pi azimuthal
// sectors), two rays per stratum and four more in strata that differ from a neighbour by more than
// the contrast threshold; every ray is traced and fully shaded through the shading core at the
// path weight "secondaryWeight". From the strata it estimates the irradiance, its rotational and
// translational gradients (the stratified estimator of irradiance gradients), the distance to the
// surroundings and the radius of validity.
//
// The rays come in batches whose rays do not depend on each other: the first pass, the second
// pass, then the refinements of one diagonal of the strata grid after another (a stratum's
// refinement looks at the refined strata above and before it, which lie on the diagonal before).
// Each ray draws from numbers of its own, seeded from the record's pair of the context's sampler
// and the ray's place in the record, and its stratum adds the rays in the strata's order. So a
// batch may be traced by several workers (IcSampleBoard) and the record stays the same.
//
// One factory per precomputation worker: createRecord runs on one thread and takes no lock; the
// rays of a batch it puts on the board may be traced on other workers meanwhile. Its tables,
// strata grid and batch are made once; making a record allocates nothing.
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

    // The configuration is the solver's and outlives the factory, as does the board, which shares
    // the rays of each batch with the fill's other workers; without one the factory traces them all.
    IcRecordFactory(SolverParts const& parts, IcConfig const& config, IcSampleBoard* board = nullptr);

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
    // What one traced ray found.
    struct Sample {
        WideRGB radiance;
        float distance = 0.f;
        // |n . w| between the shading normal and the ray.
        float cosine = 0.f;
        bool hit = false;
        // Not traced: the first pass had already been refused.
        bool skipped = false;
    };

    // The rays of one batch: the stratum and the numbers of each, and what each found.
    class SampleBatch final : public IcSampleBoard::Batch {
    public:
        SampleBatch(IcRecordFactory const& factory, std::int32_t capacity);
        void trace(std::int32_t item, int threadIndex) override;

        IcRecordFactory const& factory;
        // Per item: the stratum's cell index and the seed of its numbers.
        Array<std::int32_t> cells;
        Array<std::uint32_t> seeds;
        Array<Sample> samples;
        // A ray within 80 degrees of the normal that hits nearer than this refuses the record.
        float rejectionDistance = 0.f;
        // Set once a ray refused the record; later rays of the batch are then skipped.
        std::atomic<bool> refused{false};
    };

    // The kinds of a record's batches, which seed their rays apart.
    enum class BatchKind : std::uint32_t {
        FIRST_PASS = 1,
        SECOND_PASS = 2,
        REFINEMENT = 3,
    };

    HemisphereCell& cell(std::int32_t const j, std::int32_t const k) noexcept { return mCells[j * mPhiCount + k]; }

    // The seed of a ray's numbers: the record's seed, the batch kind and the ray's key in it.
    std::uint32_t raySeed(BatchKind kind, std::uint32_t key) const noexcept;
    // Traces the batch's `count` items, on the board where there is one.
    void runBatch(std::int32_t count, float rejectionDistance);
    // Traces and shades one ray through the cell, drawing from the seed's numbers, on the worker
    // of that thread index.
    Sample traceSample(std::int32_t cell, std::uint32_t seed, int threadIndex) const;
    // Adds a traced ray to its stratum; false, adding nothing, when it refuses the record.
    bool addSample(std::int32_t cell, Sample const& sample, float rejectionDistance);
    // Gives the strata that have no sample or differ from a neighbour more samples, diagonal by
    // diagonal.
    void refine();
    // Fills the record from the strata.
    void estimate(IcRecord& record, float minRadius, float maxRadius) const;
    // The largest channel difference of the cells' mean radiances over their mean brightness.
    float contrast(HemisphereCell const& a, HemisphereCell const& b) const noexcept;

    // The camera of the radius limits, the scene box, the shading core of the rays and the
    // statistics.
    SolverParts const mParts;
    IcConfig const& mConfig;
    IcSampleBoard* const mBoard;
    std::int32_t const mThetaCount;
    std::int32_t const mPhiCount;
    Array<ThetaStratum> mThetaTable;
    Array<PhiStratum> mPhiTable;
    Array<HemisphereCell> mCells;
    SampleBatch mBatch;
    // The local-to-world frame of the record being made: tangent X, bitangent Y and the axis.
    Dir mFrame[3];
    float mMinHitDistance = 0.f;
    // Half the scene's diagonal: the distance a ray that leaves the scene counts.
    float mEscapeDistance = 0.f;
    // The context of the record being made and the seed of its rays; only valid inside createRecord.
    ShadeContext const* mContext = nullptr;
    // The context as the record began, which the rays that other workers trace copy.
    std::optional<ShadeContext> mSharedContext;
    std::uint32_t mRecordSeed = 0;
    std::uint64_t mSamplesTraced = 0;
};

} // namespace Tessra
