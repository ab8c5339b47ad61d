#pragma once

#include "renderer/shading/GiSolver.h"

namespace Tessra {

// The solver for no GI cache at all: every lookup applies the light shaders and path-traces the
// indirect light through the session's shading core. Serves as primary and as secondary solver.
class NoGiSolver final : public Abstract::PrimaryGiSolver, public Abstract::SecondaryGiSolver {
public:
    // Always true: the light is found by path tracing.
    bool getGi(ShadeContext const& context, ShadeResult& result) override;
    void precompute() override {}
    std::uint64_t memoryConsumption() const override { return 32; }
    void afterFrame() override {}
    bool needsSecondarySolver() const override { return false; }
};

} // namespace Tessra
