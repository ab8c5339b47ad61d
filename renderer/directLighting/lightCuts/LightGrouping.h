#pragma once

#include "base/common/Stack.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Tessra {

namespace Abstract {
class Light;
class Material;
} // namespace Abstract

// Sorts the lights of a frame into groups: the lights of one scene instance (by identity number)
// that share an emitting material form one group; every light without an instance is a group of
// its own. Groups come out with the lights without an instance first, then by instance number, and
// within an instance by the lowest list position of their lights; the lights of a group keep the
// order in which they were added.
class LightGrouping {
public:
    // Adds a light with its position in the frame's light list; positions are added in rising order.
    void add(Abstract::Light* light, int listPosition);

    Stack<Stack<Abstract::Light*>> groupsInOrder() const;

private:
    struct Group {
        bool instanced;
        std::uint64_t instanceId;
        int firstPosition;
        Stack<Abstract::Light*> lights;
    };

    std::vector<Group> mGroups;
    std::map<std::pair<std::uint64_t, Abstract::Material const*>, std::size_t> mInstanced;
};

} // namespace Tessra
