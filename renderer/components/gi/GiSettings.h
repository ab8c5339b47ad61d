#pragma once

// The ids of the settings that choose the GI solvers.
namespace Tessra::GiSettings {

// "shading.primarySolver", int.
inline constexpr int PRIMARY_SOLVER = 102;
// "shading.secondarySolver", int.
inline constexpr int SECONDARY_SOLVER = 103;
// "gi.ic.searchStructure", int enumeration IcSearchStructure.
inline constexpr int IC_SEARCH_STRUCTURE = 514;

} // namespace Tessra::GiSettings
