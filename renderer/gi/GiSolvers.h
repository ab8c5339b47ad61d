#pragma once

#include "base/common/AutoPtr.h"

namespace Tessra {

struct SolverParts;

namespace Abstract {
class GiSolverChoice;
class PrimaryGiSolver;
class SecondaryGiSolver;
} // namespace Abstract

// The frame's primary GI solver, of the kind "shading.primarySolver" names: 0 path tracing
// (NoGiSolver), 1 and 4 the radiance cache, 2 the photon map, 3 virtual point lights, 5 the
// irradiance cache in the search structure "gi.ic.searchStructure" names; any other value, or a
// search structure outside 0-2, is refused with the STOP exception.
AutoPtr<Abstract::PrimaryGiSolver> makePrimaryGiSolver(SolverParts const& parts);

// The frame's secondary GI solver, of the kind "shading.secondarySolver" names: 0 path tracing
// (NoGiSolver), 1 none (null), 2 the photon map, 3 virtual point lights, 4 the radiance cache; any
// other value is refused with the STOP exception.
AutoPtr<Abstract::SecondaryGiSolver> makeSecondaryGiSolver(SolverParts const& parts);

// The choice a session lends its frames: the two functions above.
Abstract::GiSolverChoice const& settingsGiSolverChoice();

} // namespace Tessra
