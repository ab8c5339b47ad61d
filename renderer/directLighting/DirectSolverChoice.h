#pragma once

#include "base/common/AutoPtr.h"

namespace Tessra {

struct DirectSolverParts;

namespace Abstract {
class DirectLightingSolver;
}

// A new direct-lighting solver of the kind "lights.solver" names (LightSolverType): combined,
// group with candidate cache (GroupNew), group, hierarchical; Photon and every other value are
// refused with the STOP exception.
AutoPtr<Abstract::DirectLightingSolver> makeDirectSolver(DirectSolverParts const& parts);

} // namespace Tessra
