#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Object.h"

#include <cstdint>

namespace Tessra {

class ShadeContext;
struct ShadeResult;
struct SolverParts;

namespace Abstract {

// A source of indirect light for shading points: a cache that answers lookups, or a solver that
// path-traces them. The shading core owns the frame's solvers; lookups run concurrently from every
// render worker, so a solver guards whatever it builds lazily.
class GiSolver : public Noncopyable, public Polymorphic {
public:
    // Adds the indirect light at the context's hit to the result; true when the solver produced
    // it, false when the caller has to find it another way.
    virtual bool getGi(ShadeContext const& context, ShadeResult& result) = 0;

    // Builds the solver's data for the frame; called once before rendering.
    virtual void precompute() = 0;

    // The bytes the solver's data takes.
    virtual std::uint64_t memoryConsumption() const = 0;

    // Finishes the frame; called once after rendering.
    virtual void afterFrame() = 0;
};

// The solver used where the path weight is at or above the shading core's GI split.
class PrimaryGiSolver : public GiSolver {
public:
    // True when the solver leaves paths of low weight to a separate secondary solver.
    virtual bool needsSecondarySolver() const = 0;
};

// The solver used where the path weight is below the shading core's GI split.
class SecondaryGiSolver : public GiSolver {};

// Makes a frame's GI solvers of the kinds its settings name, over the frame's parts. The session
// hands one to ShadingCore::onFrame, so that the shading core, below the solvers, makes them
// without knowing them.
class GiSolverChoice : public Noncopyable, public Polymorphic {
public:
    // The primary solver; refuses an unknown kind with the STOP exception.
    virtual AutoPtr<PrimaryGiSolver> makePrimary(SolverParts const& parts) const = 0;
    // The secondary solver, null for "none"; refuses an unknown kind with the STOP exception.
    virtual AutoPtr<SecondaryGiSolver> makeSecondary(SolverParts const& parts) const = 0;
};

} // namespace Abstract
} // namespace Tessra
