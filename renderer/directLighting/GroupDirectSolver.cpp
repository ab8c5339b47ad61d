/*
 * Picks lights by way of groups, one per scene instance, mixing a per-point, a power-based and a
 * uniform strategy. `init` builds the light table, then the groups, then the strategy shares, and
 * rendering only reads them. The per-point group table lives in the caller's cache and is filled
 * on first use. Sampling and the density query share one probability function, so a light hit by
 * chance is weighted with the same density as a light sample.
 */
#include "renderer/directLighting/GroupDirectSolver.h"

#include "renderer/directLighting/LocalTable.h"
#include "renderer/directLighting/MixtureSolverSteps.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/lights/Light.h"
#include "renderer/stats/Stats.h"

#include <cmath>
#include <cstdint>
#include <map>

namespace Tessra {

namespace {

// Lights without an instance first, then by the instance's id; instances with equal ids share
// one group.
struct InstanceKey {
    bool hasInstance;
    std::uint64_t id;

    bool operator<(InstanceKey const& other) const noexcept {
        if (hasInstance != other.hasInstance) {
            return !hasInstance;
        }
        return id < other.id;
    }
};

} // namespace

bool GroupDirectSolver::init(LightList const& lightList) {
    // Fills `lights`, whose positions are what the groups, `groupOfLight` and the picks refer to;
    // it must come first.
    buildPowerTable(lightList, solverSceneDiagonal(mParts.raytracingCore), lights);
    groups.clear();
    groupOfLight.setSize(lights.size());

    std::map<InstanceKey, Stack<int>> byInstance;
    for (int i = 0; i < lights.size(); ++i) {
        SceneInstance const* const instance = lights[i].light->instance;
        // The zero used for a missing instance cannot collide with a real id of 0, because
        // `hasInstance` is compared first.
        byInstance[InstanceKey{instance != nullptr, instance ? instance->getId() : 0}].push(i);
    }
    auto const addGroup = [&](Stack<int> const& members) {
        LightGroup group;
        group.lights = members;
        if (members.size() == 1) {
            // A lone light answers with its own estimate, so centroid and flux stay at their
            // defaults.
            group.singleLight = lights[members[0]].light;
        } else {
            Dir sum(0.f, 0.f, 0.f);
            for (int const member : members) {
                Abstract::Light const* const light = lights[member].light;
                Pos const centroid = light->getCentroid();
                sum = sum + Dir(centroid.x, centroid.y, centroid.z);
                group.flux += light->getPointFlux();
            }
            float const invCount = 1.f / float(members.size());
            group.centroid = Pos(sum.x * invCount, sum.y * invCount, sum.z * invCount);
        }
        for (int const member : members) {
            // Read before the push below, so this is the position the new group is about to take.
            groupOfLight[member] = groups.size();
        }
        groups.push(std::move(group));
    };
    for (auto const& [key, members] : byInstance) {
        if (key.hasInstance) {
            addGroup(members);
        } else {
            // Lights without an instance share one map entry but nothing else, so each becomes a
            // group of its own.
            for (int const member : members) {
                addGroup(Stack<int>{member});
            }
        }
    }
    if (mParts.stats) {
        mParts.stats->setSceneStatistic(Statistic::LIGHT_GROUPS, std::uint64_t(groups.size()));
    }
    // Needs the final number of groups.
    shares = StrategyShares::fromSettings(mParts.settings, groups.size());
    return true;
}

float GroupDirectSolver::groupEstimate(LightGroup const& group, float const time, Pos const& position,
                                       Dir const& normal) const {
    if (group.singleLight) {
        return group.singleLight->radianceEstimate(time, position, normal);
    }
    // Dividing the unnormalized dot product by the cubed distance gives cosine over squared
    // distance: a group of flux 8 straight ahead at distance 2 yields 2 * 8 / (4 * 2) = 2. The
    // small addend avoids a division by zero at the centroid, and the floor of 0.2 keeps groups
    // behind the surface, or points with a zero normal, at a positive estimate.
    Dir const toCentroid = group.centroid - position;
    float const squared = dot(toCentroid, toCentroid) + 1e-6f;
    return std::max(0.2f, dot(normal, toCentroid)) * group.flux / (squared * std::sqrt(squared));
}

void GroupDirectSolver::fillLocalTable(float const time, Pos const& position, Dir const& normal,
                                       CachedLights& cached) const {
    // A nonzero count means the table is already filled. The cache therefore belongs to one point
    // and must be emptied before it serves another.
    if (cached.localCount != 0) {
        return;
    }
    fillRunningSums(cached, groups.size(),
                    [&](int const g) { return groupEstimate(groups[g], time, position, normal); });
}

float GroupDirectSolver::probabilityOf(int const index, CachedLights const& cached) const noexcept {
    int const group = groupOfLight[index];
    float const members = float(groups[group].lights.size());
    // Sums over every strategy that could have picked the light, not just the one that did. With
    // global and uniform shares of 0.5, a power share of 0.1 and a group of 5 among 4 groups, this
    // is 0.05 + 0.5 / 20 = 0.075.
    float probability =
        shares.fracGlobal * lights[index].share + shares.fracUniform / (float(groups.size()) * members);
    if (shares.usesLocal()) {
        // The group's local share is split evenly, matching the even choice inside the group.
        probability += shares.fracLocal * localShare(cached, group) / members;
    }
    return probability;
}

float GroupDirectSolver::lightSelectionProb(float const time, Pos const& position, Dir const& normal,
                                            ShadingPtType, Abstract::Light const* const light,
                                            CachedLights& cached) const {
    // The point type is ignored: estimates depend on position and normal alone.
    return mixtureSelectionProb(
        lights, shares, light, [&] { fillLocalTable(time, position, normal, cached); },
        [&](int const index) { return probabilityOf(index, cached); });
}

int GroupDirectSolver::getLightSamples(LightContext const& context, int const count, CachedLights& cached) const {
    // A light of the group, chosen alike by u; u becomes its position within the light's slot.
    auto const withinGroup = [&](int const group, float& u) {
        Stack<int> const& members = groups[group].lights;
        return members[pickUniformly(members.size(), u, u)];
    };
    // The strategy by the pair's first number; local and uniform picks choose a group by the second
    // and a light in it by what is left of the first, global picks a light by the second.
    auto const pickAt = [&](Vector2 const pair) {
        MyLightSample pick;
        float u = 0.f;
        float v = pair.y;
        // `u` receives what is left of the first number once the strategy is chosen.
        switch (shares.choose(pair.x, u)) {
        case StrategyShares::LOCAL: {
            int const group = pickByRunningSum(
                cached.localCount, pair.y, [&](int const g) { return cached.localCdf[g]; }, v);
            pick.lightIndex = withinGroup(group, u);
            break;
        }
        case StrategyShares::GLOBAL:
            // `u` is not used up here, since no group has to be opened.
            pick.lightIndex =
                pickByRunningSum(lights.size(), pair.y, [&](int const k) { return lights[k].runningShare; }, v);
            break;
        case StrategyShares::UNIFORM:
            pick.lightIndex = withinGroup(pickUniformly(groups.size(), pair.y, v), u);
            break;
        }
        // The leftovers of both numbers travel with the pick, so one random pair serves for the
        // whole choice and beyond.
        pick.u0 = u;
        pick.u1 = v;
        return pick;
    };
    return mixtureLightSamples(
        context, count, lights, shares, [&] { fillLocalTable(context.time, context.position, context.normal, cached); },
        pickAt, [&](int const index) { return probabilityOf(index, cached); });
}

} // namespace Tessra
