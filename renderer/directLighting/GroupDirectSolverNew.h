#pragma once

#include "base/common/Array.h"
#include "renderer/directLighting/DirectLightingSolver.h"
#include "renderer/directLighting/DirectSolverParts.h"
#include "renderer/lights/Light.h"

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace Tessra {


// The default direct solver. It gathers the frame's lights into groups (all lights of one emitting
// material in one scene instance; every light without an instance alone) and picks a group per
// sample from a mixture of a per-point bound of each group's contribution, its share of the power
// and a uniform share, then a light inside the group. The per-point distribution lives in the
// caller's CachedLights, so it is computed once per point for sampling and weighting alike. It
// serves at most 255 groups: init refuses more.
class GroupDirectSolverNew : public Abstract::DirectLightingSolver {
public:
    static constexpr std::uint8_t GROUP_IES = 1;
    static constexpr std::uint8_t GROUP_TWO_SIDED = 2;
    static constexpr std::uint8_t GROUP_UNIFORM = 4;
    // The per-point table bounds the number of groups.
    static constexpr int MAX_GROUPS = CachedLights::MAX_LOCAL_ENTRIES;

    struct LightEntry {
        Abstract::Light const* light = nullptr;
        // The light's flux over the total flux of all entries.
        float share = 0.f;
        float runningShare = 0.f;
    };

    struct LightGroup {
        LightGroup() = default;
        // The group of one light, picked as a whole.
        LightGroup(Abstract::Light const* light, float share);
        // The group of the entries `members` (several lights of one material in one instance), in
        // that order.
        LightGroup(Array<LightEntry> const& entries, std::span<int const> members);

        // An upper bound of the group's contribution at the point; negative when no light of the
        // group can reach it.
        float bound(float time, Pos const& p, Dir const& n, ShadingPtType type) const noexcept;

        int size() const noexcept { return lights.size(); }

        // Divides the running shares by their total; a group without any share is picked from
        // uniformly.
        void normalizeCdf() noexcept;

        Abstract::Light const* singleLight = nullptr;
        Array<Abstract::Light const*> lights;
        // The running shares of the lights, ending at 1; not read for a GROUP_UNIFORM group.
        Array<float> cdf;
        float uniformProb = 1.f;
        // No light of the group emits behind this plane; the default plane culls nothing.
        Pos cullingPoint = NO_PLANE_POINT;
        Dir cullingNormal = Dir(1.f, 0.f, 0.f);
        // The box of the lights' positions.
        Pos center;
        Dir halfSize;
        // The cone of the lights' emission normals.
        Dir coneAxis = Dir(0.f, 0.f, 1.f);
        float coneCos = -1.f;
        float coneSin2 = 0.f;
        float fluxSum = 0.f;
        // The cosine-power exponent of the group's emission lobe.
        float exponent = 0.f;
        std::uint8_t flags = 0;
        // The box of the points that emission directions are measured from.
        Pos emitterCenter;
        Dir emitterHalfSize;

    private:
        static constexpr Pos NO_PLANE_POINT = Pos(-std::numeric_limits<float>::infinity(), 0.f, 0.f);

        void setEmissionLobe(Abstract::Material const* material);
    };

    explicit GroupDirectSolverNew(DirectSolverParts const& parts);

    // Builds the groups and the global distribution; false when the lights form more than 255
    // groups.
    bool init(LightList const& lights) override;

    float lightSelectionProb(float time, Pos const& position, Dir const& normal, ShadingPtType type,
                             Abstract::Light const* light, CachedLights& cached) const override;

    int getLightSamples(LightContext const& context, int count, CachedLights& cached) const override;

    Array<LightGroup> const& groups() const noexcept { return mGroups; }
    Array<LightEntry> const& entries() const noexcept { return mLights; }
    float fracLocal() const noexcept { return mFracLocal; }
    float fracGlobal() const noexcept { return mFracGlobal; }
    float fracUniform() const noexcept { return mFracUniform; }

private:
    // The per-point group distribution into `cached`.
    void initializeCacheImpl(float time, Pos const& p, Dir const& n, ShadingPtType type,
                             CachedLights& cached) const noexcept;
    // The running group weights to draw from at the point (one per group) and 1 / their total; null
    // when no group can light the point.
    float const* groupTable(float time, Pos const& p, Dir const& n, ShadingPtType type, CachedLights& cached,
                            float& invTotal) const noexcept;
    // The probability of picking the light from the group table at this point.
    float selectionProb(float const* table, float invTotal, Abstract::Light const& light) const noexcept;
    // The probability of the light inside its group.
    float probabilityInGroup(LightGroup const& group, int indexInGroup) const noexcept;
    // Reads the three shares of the group choice from the settings.
    void readFractions();
    // Fills the entries of the lights with positive flux, with their shares of the (damped) total,
    // and returns those lights in the entries' order.
    std::vector<Abstract::Light*> collectEntries(LightList const& lights);
    // Makes one group per list of entry indices and tells the lights their group.
    void makeGroups(std::vector<Abstract::Light*> const& active, std::vector<std::vector<int>> const& keyed);
    void makeGlobalDistribution();

    DirectSolverParts mParts;
    float mFracLocal = 0.f;
    float mFracGlobal = 0.f;
    float mFracUniform = 1.f;
    Array<LightGroup> mGroups;
    Array<LightEntry> mLights;
    Array<float> mGlobalCdf;
    Array<float> mGlobalPdf;
    float mGlobalInvTotal = 0.f;
};

} // namespace Tessra
