#pragma once

#include "renderer/directLighting/GroupDirectSolverNew.h"

#include <vector>

namespace Tessra::Detail {

// The light groups of the group solver as lists of entry indices, in group order. Each light
// without a scene instance is a group of its own; these come first, by lightIndex. Then, by
// instance id (instances with equal ids count as one), the lights of one emitting material form a
// group; the groups of one instance are ordered by the lowest lightIndex of their lights. Within a
// group the entries keep their order.
std::vector<std::vector<int>> groupLightsByKey(Array<GroupDirectSolverNew::LightEntry> const& entries);

} // namespace Tessra::Detail
