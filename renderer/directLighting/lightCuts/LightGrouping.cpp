/*
 * Collects lights into groups as they arrive and hands the groups out in an order that depends on
 * instance numbers and list positions, not on the addresses in the map's key.
 */
#include "renderer/directLighting/lightCuts/LightGrouping.h"

#include "renderer/scene/SceneInstance.h"
#include "renderer/lights/Light.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace Tessra {

void LightGrouping::add(Abstract::Light* const light, int const listPosition) {
    if (light->instance == nullptr) {
        mGroups.push_back({false, 0, listPosition, {light}});
        return;
    }
    std::uint64_t const instanceId = light->instance->getId();
    // The map stores the index that the new group is about to get, so the push below must follow
    // directly.
    auto const [found, inserted] = mInstanced.try_emplace({instanceId, light->material}, mGroups.size());
    if (inserted) {
        mGroups.push_back({true, instanceId, listPosition, {light}});
    } else {
        mGroups[found->second].lights.push(light);
    }
}

Stack<Stack<Abstract::Light*>> LightGrouping::groupsInOrder() const {
    std::vector<std::size_t> order(mGroups.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(), [this](std::size_t const a, std::size_t const b) {
        // Groups of one instance with different materials tie on the first two fields, and the
        // list position decides between them.
        Group const& x = mGroups[a];
        Group const& y = mGroups[b];
        return std::tie(x.instanced, x.instanceId, x.firstPosition) < std::tie(y.instanced, y.instanceId, y.firstPosition);
    });
    Stack<Stack<Abstract::Light*>> result;
    result.reserve(int(order.size()));
    for (std::size_t const index : order) {
        result.push(mGroups[index].lights);
    }
    return result;
}

} // namespace Tessra
