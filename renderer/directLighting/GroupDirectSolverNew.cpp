/*
 * Picks a light in two steps, first a group from one running-sum table and then a member of that
 * group. `init` reads the strategy shares, collects the lights with positive flux, groups them and
 * builds the frame-wide table, each step relying on the one before. While rendering, `groupTable`
 * supplies either that table or a per-point one kept in the caller's cache. Sampling and the
 * density query both go through it and through `selectionProb`, so their densities agree. Each
 * light stores its own group and position, which the density query uses instead of a search.
 */
#include "renderer/directLighting/GroupDirectSolverNew.h"

#include "renderer/api/Settings.h"
#include "renderer/directLighting/ChosenLightSamples.h"
#include "renderer/directLighting/GroupDirectSolverNewKeys.h"
#include "renderer/directLighting/LocalTable.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/lights/EnviroSphere.h"
#include "renderer/stats/Stats.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Tessra {

namespace {

// "lights.solverFracLocal" and "lights.solverFractGlobal", floats in [0, 1].
// A local share at or below this is no local strategy at all.
constexpr float MIN_FRAC_LOCAL = 1e-6f;
// A per-point total between 0 and this is raised to it.
constexpr float MIN_LOCAL_TOTAL = 1e-6f;

// The length of the scene box's diagonal; a scene without (extended) geometry takes the diameter of
// the environment sphere, so that the environment's weight stays finite and positive.
float sceneDiagonal(RaytracingCore const* const raytracing) {
    if (raytracing && !raytracing->sceneBox().isEmpty()) {
        BoundingBox<Pos> const& box = raytracing->sceneBox();
        float const diagonal = length(box.maximum - box.minimum);
        if (diagonal > 0.f && std::isfinite(diagonal)) {
            return diagonal;
        }
    }
    Pos center;
    float radius = 1.f;
    enviroBoundingSphere(raytracing ? raytracing->sceneBox() : BoundingBox<Pos>::empty(), center, radius);
    // An unusable radius counts as 1, hence the diameter of 2.
    return radius > 0.f && std::isfinite(radius) ? 2.f * radius : 2.f;
}

// Chooses among running sums by u in [0, 1): the first sum greater than u times the total; u
// becomes its position inside that sum's interval. The target stays below
// the total, so that an empty interval at the end (a culled group) is never chosen.
int chooseEntry(float const* const runningSums, int const count, float& u) noexcept {
    // Needs at least one entry and a positive total. For sums 0.2, 0.2, 1.0 and u = 0.5 the target
    // is 0.5: the third entry is chosen and u becomes (0.5 - 0.2) / 0.8 = 0.375. The empty second
    // interval is skipped because the comparison is strict.
    float const total = runningSums[count - 1];
    float const target = std::min(u * total, std::nextafter(total, 0.f));
    int const index = firstGreater(runningSums, count, target);
    float const low = index > 0 ? runningSums[index - 1] : 0.f;
    float const width = runningSums[index] - low;
    u = width > 0.f ? std::clamp((target - low) / width, 0.f, RESCALED_RANDOM_MAX) : 0.f;
    return index;
}

} // namespace

GroupDirectSolverNew::GroupDirectSolverNew(DirectSolverParts const& parts) : mParts(parts) {}

bool GroupDirectSolverNew::init(LightList const& lights) {
    // The shares enter the global distribution built at the end.
    readFractions();
    // Every light leaves this without a group; only a successful init assigns them.
    std::vector<Abstract::Light*> const active = collectEntries(lights);
    std::vector<std::vector<int>> const keyed = Detail::groupLightsByKey(mLights);
    // The per-point table needs one slot for each group, so too many groups make this solver
    // refuse the list.
    if (int(keyed.size()) > MAX_GROUPS) {
        return false;
    }
    makeGroups(active, keyed);
    if (mParts.stats) {
        mParts.stats->setSceneStatistic(Statistic::LIGHT_GROUPS, std::uint64_t(mGroups.size()));
    }
    makeGlobalDistribution();
    return true;
}

void GroupDirectSolverNew::readFractions() {
    Abstract::Settings const& settings = mParts.settings;
    float local = settings.value<SettingId::LightsSolverFracLocal>();
    // A vanishing local share is switched off and the other two shares fill the whole.
    if (!(local > MIN_FRAC_LOCAL)) {
        // The negated comparison also catches NaN. The value must be exactly zero, since
        // `groupTable` tests for that.
        local = 0.f;
    }
    // Local has priority, global takes at most what is left and uniform gets the rest: settings of
    // 0.3 and 0.5 leave 0.2 for uniform, while 0.5 and 0.7 become 0.5, 0.5 and 0.
    mFracLocal = std::min(local, 1.f);
    mFracGlobal = std::clamp(settings.value<SettingId::LightsSolverFractGlobal>(), 0.f, 1.f - mFracLocal);
    mFracUniform = std::max(0.f, 1.f - mFracLocal - mFracGlobal);
}

std::vector<Abstract::Light*> GroupDirectSolverNew::collectEntries(LightList const& lights) {
    float const diagonal = sceneDiagonal(mParts.raytracingCore);
    // The square of a quarter of the diagonal: a diagonal of 8 multiplies an environment's flux by
    // 4.
    float const envScale = (diagonal * 0.25f) * (diagonal * 0.25f);
    double envSum = 0.;
    double otherSum = 0.;
    std::vector<Abstract::Light*> active;
    std::vector<float> fluxes;
    for (int i = 0; i < lights.size(); ++i) {
        Abstract::Light* const light = lights[i].obj;
        float flux = light->getPointFlux();
        if (light->isEnvironment()) {
            flux *= envScale;
            envSum += double(flux);
        } else {
            otherSum += double(flux);
        }
        // These indices live in the light and may stem from an earlier set-up. A light left at -1
        // is recognized by `lightSelectionProb` as one this solver never picks.
        light->groupIndex = -1;
        light->indexInGroup = -1;
        if (flux > 0.f) {
            // `active`, `fluxes` and `mLights` run in parallel, and `solverIndex` is the position
            // in all three.
            light->solverIndex = int(active.size());
            active.push_back(light);
            fluxes.push_back(flux);
        } else {
            light->solverIndex = -1;
        }
    }

    // Environment lights may take at most twice the power of all the others.
    if (envSum > 0. && active.size() >= 3) {
        // With 10 from the other lights and 80 from environments the ratio is 0.25, which brings
        // the environments down to 20. A ratio of 1 or more means the limit already holds. One or
        // two active lights are left as they are.
        float const ratio = float(2. * otherSum / envSum);
        if (ratio < 1.f) {
            for (std::size_t i = 0; i < active.size(); ++i) {
                if (active[i]->isEnvironment()) {
                    fluxes[i] *= ratio;
                }
            }
        }
    }
    double total = 0.;
    for (float const flux : fluxes) {
        total += double(flux);
    }

    mLights = Array<LightEntry>(int(active.size()));
    // Summed in double so that rounding does not build up over long light lists.
    double running = 0.;
    for (std::size_t i = 0; i < active.size(); ++i) {
        LightEntry& entry = mLights[int(i)];
        entry.light = active[i];
        if (total > 0.) {
            entry.share = float(double(fluxes[i]) / total);
            running += double(entry.share);
            entry.runningShare = float(running);
        }
    }
    // In the order of `mLights`, so that `makeGroups` can write to the lights by the same
    // positions.
    return active;
}

void GroupDirectSolverNew::makeGroups(std::vector<Abstract::Light*> const& active,
                                      std::vector<std::vector<int>> const& keyed) {
    mGroups = Array<LightGroup>(int(keyed.size()));
    for (std::size_t g = 0; g < keyed.size(); ++g) {
        std::vector<int> const& members = keyed[g];
        Abstract::Light const* const first = mLights[members.front()].light;
        // A lone light that belongs to an instance and is no environment still takes the
        // constructor for several lights.
        bool const single = first->instance == nullptr || (members.size() == 1 && first->isEnvironment());
        mGroups[int(g)] = single ? LightGroup(first, mLights[members.front()].share) : LightGroup(mLights, members);
        for (std::size_t i = 0; i < members.size(); ++i) {
            // Must match the member order inside the group, because `probabilityInGroup` looks the
            // light up in the group's running sums by this index.
            active[std::size_t(members[i])]->groupIndex = int(g);
            active[std::size_t(members[i])]->indexInGroup = int(i);
        }
    }
}

void GroupDirectSolverNew::makeGlobalDistribution() {
    int const count = mGroups.size();
    mGlobalCdf = Array<float>(count);
    mGlobalPdf = Array<float>(count);
    mGlobalInvTotal = 0.f;
    // Without groups there is no last entry to read. Callers test `mLights` for emptiness before
    // they ask for a table.
    if (count == 0) {
        return;
    }
    double running = 0.;
    for (int g = 0; g < count; ++g) {
        LightGroup& group = mGroups[g];
        // Before normalization the last running sum is the group's share of the total power, so it
        // has to be read ahead of `normalizeCdf` below.
        float const share = group.cdf[group.size() - 1];
        // With 4 groups, a global share of 0.4, a uniform share of 0.2 and half of the power in
        // this group, it adds 0.2 + 0.05 = 0.25.
        running += double(share * mFracGlobal + mFracUniform / float(count));
        mGlobalCdf[g] = float(running);
        group.normalizeCdf();
    }
    float const last = mGlobalCdf[count - 1];
    // Happens, for example, when the local share is 1: the per-point table then consists of local
    // estimates alone.
    if (!(last > 0.f)) {
        std::fill(mGlobalCdf.begin(), mGlobalCdf.end(), 0.f);
        std::fill(mGlobalPdf.begin(), mGlobalPdf.end(), 0.f);
        return;
    }
    // Makes the table end at the combined global and uniform share, leaving room for exactly the
    // local share in the per-point table.
    float const scale = (mFracGlobal + mFracUniform) / last;
    for (int g = 0; g < count; ++g) {
        mGlobalCdf[g] *= scale;
        // Taken from the scaled sums rather than from the shares, so that density and table agree.
        // The previous entry has already been scaled at this point.
        mGlobalPdf[g] = mGlobalCdf[g] - (g > 0 ? mGlobalCdf[g - 1] : 0.f);
    }
    mGlobalInvTotal = 1.f / mGlobalCdf[count - 1];
}

void GroupDirectSolverNew::initializeCacheImpl(float const time, Pos const& p, Dir const& n,
                                               ShadingPtType const type, CachedLights& cached) const noexcept {
    int const count = mGroups.size();
    float* const table = cached.localCdf;
    double positiveSum = 0.;
    for (int g = 0; g < count; ++g) {
        // The table first holds the raw bounds and is then overwritten in place with running sums.
        // A negative bound marks a group that cannot reach the point; zero does not.
        table[g] = mGroups[g].bound(time, p, n, type);
        if (table[g] > 0.f) {
            positiveSum += double(table[g]);
        }
    }
    // Also marks the cache as filled, so later calls for this point reuse the table.
    cached.localCount = count;

    // Makes the positive bounds add up to the local share. If none is positive, the factor only
    // ever multiplies zeros.
    float const scale = positiveSum > 0. ? float(double(mFracLocal) / positiveSum) : mFracLocal;
    float local = 0.f;
    float global = 0.f;
    for (int g = 0; g < count; ++g) {
        float const estimate = table[g];
        // Take bounds 1, -1, 3, a local share of 0.7 and global densities of 0.1 each. The scale
        // is 0.175 and the table becomes 0.275, 0.275, 0.9: the second group has an empty interval
        // and is never picked.
        if (estimate >= 0.f) {
            local += estimate * scale;
            global += mGlobalPdf[g];
            table[g] = local + global;
        } else {
            // A group that cannot reach the point loses its global and uniform shares too.
            table[g] = g > 0 ? table[g - 1] : 0.f;
        }
    }
    float& last = table[count - 1];
    if (last > 0.f && last < MIN_LOCAL_TOTAL) {
        last = MIN_LOCAL_TOTAL;
    }
    // Dividing by the real total hands the share of culled groups to the remaining ones. A total
    // of zero means no group can be picked here, which `groupTable` reports as null.
    cached.localInvTotal = last > 0.f ? 1.f / last : 0.f;
}

float const* GroupDirectSolverNew::groupTable(float const time, Pos const& p, Dir const& n,
                                              ShadingPtType const type, CachedLights& cached,
                                              float& invTotal) const noexcept {
    // Without a local share the choice does not depend on the point, so the frame's table serves
    // directly and the cache stays untouched.
    if (mFracLocal == 0.f) {
        invTotal = mGlobalInvTotal;
        return mGlobalCdf[mGroups.size() - 1] > 0.f ? mGlobalCdf.data() : nullptr;
    }
    // The point given on the first call fixes the table. A cache reused for another point must
    // have its count set back to zero.
    if (cached.localCount == 0) {
        initializeCacheImpl(time, p, n, type, cached);
    }
    invTotal = cached.localInvTotal;
    return cached.localCdf[mGroups.size() - 1] > 0.f ? cached.localCdf : nullptr;
}

float GroupDirectSolverNew::selectionProb(float const* const table, float const invTotal,
                                          Abstract::Light const& light) const noexcept {
    int const g = light.groupIndex;
    // The width of the group's interval, normalized. In a table of 0.275, 0.275, 0.9 the third
    // group gets 0.625 / 0.9, about 0.69, and the culled second one gets 0.
    float const groupProb = (table[g] - (g > 0 ? table[g - 1] : 0.f)) * invTotal;
    return groupProb * probabilityInGroup(mGroups[g], light.indexInGroup);
}

float GroupDirectSolverNew::probabilityInGroup(LightGroup const& group, int const indexInGroup) const noexcept {
    if (group.flags & GROUP_UNIFORM) {
        return group.uniformProb;
    }
    float const low = indexInGroup > 0 ? group.cdf[indexInGroup - 1] : 0.f;
    // Mirrors the split in `getLightSamples`, and the two must change together. With a global
    // share of 0.25, a power share of 0.6 within the group and a uniform probability of 0.25, this
    // is 0.15 + 0.1875 = 0.3375.
    return (group.cdf[indexInGroup] - low) * mFracGlobal + (1.f - mFracGlobal) * group.uniformProb;
}

float GroupDirectSolverNew::lightSelectionProb(float const time, Pos const& position, Dir const& normal,
                                               ShadingPtType const type, Abstract::Light const* const light,
                                               CachedLights& cached) const {
    int const g = light->groupIndex;
    // A light without a group gets 1, which leaves a density it is multiplied into unchanged. This
    // differs from the 0 below, where no group can be picked at the point.
    if (mLights.empty() || g < 0 || g >= mGroups.size()) {
        return 1.f;
    }
    float invTotal = 0.f;
    float const* const table = groupTable(time, position, normal, type, cached, invTotal);
    if (!table) {
        return 0.f;
    }
    return selectionProb(table, invTotal, *light);
}

int GroupDirectSolverNew::getLightSamples(LightContext const& context, int const count, CachedLights& cached) const {
    if (mLights.empty() || count < 1) {
        return 0;
    }
    float invTotal = 0.f;
    float const* const table =
        groupTable(context.time, context.position, context.normal, context.pointType, cached, invTotal);
    if (!table) {
        return 0;
    }
    int const groupCount = mGroups.size();
    // Keeps the picks within the fixed array, so a larger count yields fewer samples than asked
    // for.
    int const n = std::min(count, MAX_LIGHT_SAMPLES);
    MyLightSample picks[MAX_LIGHT_SAMPLES];
    for (int i = 0; i < n; ++i) {
        float u0 = context.randoms[i].x;
        float u1 = context.randoms[i].y;
        // The second number picks the group and the first one the member; each is then stretched
        // back over its interval for further use.
        int const g = chooseEntry(table, groupCount, u1);

        LightGroup const& group = mGroups[g];
        int j = 0;
        if (group.flags & GROUP_UNIFORM) {
            j = pickUniformly(group.size(), u0, u0);
        } else if (u0 < mFracGlobal) {
            // Stretches the part below the global share: with a share of 0.25, 0.1 becomes 0.4.
            u0 = std::min(RESCALED_RANDOM_MAX, u0 / mFracGlobal);
            j = chooseEntry(group.cdf.data(), group.size(), u0);
        } else {
            // Stretches the rest: with a share of 0.25, 0.7 becomes 0.6. A share of 1 does not get
            // here for numbers below 1, so the divisor is not zero.
            u0 = std::min(RESCALED_RANDOM_MAX, (u0 - mFracGlobal) / (1.f - mFracGlobal));
            j = pickUniformly(group.size(), u0, u0);
        }
        // Translates the member's position in the group into one in `mLights`, which both
        // callbacks below expect.
        picks[i] = MyLightSample{u0, u1, group.lights[j]->solverIndex};
    }

    // The probability covers every way to reach the light, not just the branch taken, and equals
    // what `lightSelectionProb` returns for the same cache.
    return sampleChosenLights(
        context, picks, n, [this](int const index) { return mLights[index].light; },
        [&](int const index) { return selectionProb(table, invTotal, *mLights[index].light); });
}

} // namespace Tessra
