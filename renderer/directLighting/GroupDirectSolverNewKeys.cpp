/*
 * Splits the entries into lists so that each index lands in exactly one and no list is empty. A
 * first pass separates lights without an instance from those collected in a map by instance id and
 * material; both sets are then sorted and appended, the single lights first.
 */
#include "renderer/directLighting/GroupDirectSolverNewKeys.h"

#include "renderer/scene/SceneInstance.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>

namespace Tessra::Detail {

namespace {

// Orders the lights by (lightIndex, entry), so that entries without a valid lightIndex keep the
// order of the list.
std::pair<int, int> firstPosition(Array<GroupDirectSolverNew::LightEntry> const& entries, int const entry) {
    return {entries[entry].light->lightIndex, entry};
}

} // namespace

std::vector<std::vector<int>> groupLightsByKey(Array<GroupDirectSolverNew::LightEntry> const& entries) {
    std::vector<int> alone;
    std::map<std::pair<std::uint64_t, Abstract::Material const*>, std::vector<int>> byMaterial;
    for (int i = 0; i < entries.size(); ++i) {
        Abstract::Light const* const light = entries[i].light;
        if (light->instance) {
            // Entries are visited in ascending order, so each member list is ascending too.
            byMaterial[{light->instance->getId(), light->material}].push_back(i);
        } else {
            alone.push_back(i);
        }
    }

    std::sort(alone.begin(), alone.end(),
              [&](int const a, int const b) { return firstPosition(entries, a) < firstPosition(entries, b); });
    std::vector<std::vector<int>> groups;
    groups.reserve(alone.size() + byMaterial.size());
    for (int const entry : alone) {
        groups.push_back({entry});
    }

    // Instance id, then the lowest position of the material's lights.
    using Key = std::tuple<std::uint64_t, std::pair<int, int>>;
    std::vector<std::pair<Key, std::vector<int>>> shared;
    shared.reserve(byMaterial.size());
    for (auto& [key, members] : byMaterial) {
        std::pair<int, int> lowest = firstPosition(entries, members.front());
        for (int const entry : members) {
            lowest = std::min(lowest, firstPosition(entries, entry));
        }
        shared.emplace_back(Key(key.first, lowest), std::move(members));
    }
    // The map orders materials by address, which can differ between runs; this sort replaces that
    // order. If one material of instance 7 has lightIndex 4 and 9 and another has 2, the second
    // comes first. Keys cannot tie, because each contains a distinct entry index.
    std::sort(shared.begin(), shared.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    for (auto& entry : shared) {
        groups.push_back(std::move(entry.second));
    }
    return groups;
}

} // namespace Tessra::Detail
