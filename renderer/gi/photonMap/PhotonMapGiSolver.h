#pragma once

#include "renderer/shading/GiSolver.h"
#include "renderer/gi/photonMap/PhotonMap.h"
#include "renderer/gi/photonMap/PhotonMapConfig.h"
#include "renderer/shading/SolverParts.h"
#include "renderer/shadingContext/BsdfComponents.h"

#include <cstdint>

namespace Tessra {

// Indirect light from a photon map: precompute rebuilds the map; getGi applies the light shaders,
// follows the delta lobes by path tracing and adds the photon density estimate at the hit, the
// nearest `lookupCount` photons within the gathering radius weighed by a kernel and the hit's
// BSDF. The radius is fixed per frame from the lights' power and the photon count, or, in
// progressive mode, shrinks from pass to pass in multiples of the pixel footprint. Serves as
// primary and secondary solver; the progressive photon-mapping engine makes one with its own
// configuration.
//
// precompute runs on the frame's thread while no estimate runs; getGi and photonEstimate run on
// every render worker at once and only read.
class PhotonMapGiSolver final : public Abstract::PrimaryGiSolver, public Abstract::SecondaryGiSolver {
public:
    // The most photons one estimate gathers.
    static constexpr int MAX_LOOKUP = 1000;

    // The configuration of the settings (PhotonMapConfig::fromSettings).
    explicit PhotonMapGiSolver(SolverParts const& parts);
    PhotonMapGiSolver(SolverParts const& parts, PhotonMapConfig const& config);

    bool getGi(ShadeContext const& context, ShadeResult& result) override;
    // Builds the map, sets the radius and clears the previews.
    void precompute() override;
    // 448 + 32 per tree point and leaf box + 8 per node + 64 per photon, by capacity.
    std::uint64_t memoryConsumption() const override;
    void afterFrame() override {}
    bool needsSecondarySolver() const override { return false; }

    // The estimate of the light the photons near the hit send towards the ray's origin, per BSDF
    // component; zero without photons near or without a scattering BSDF.
    BsdfComponents photonEstimate(ShadeContext const& context) const;

    float radius() const noexcept { return mRadius; }
    int passCount() const noexcept { return mPassCount; }
    PhotonMapConfig const& config() const noexcept { return mConfig; }
    PhotonMap const& photonMap() const noexcept { return mPhotonMap; }

private:
    SolverParts const mParts;
    PhotonMapConfig mConfig;
    PhotonMap mPhotonMap;
    float mRadius = 0.f;
    int mPassCount = 0;
};

} // namespace Tessra
