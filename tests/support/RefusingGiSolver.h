#pragma once

#include "renderer/shading/GiSolver.h"

namespace Tessra::Testing {

// A GI solver that answers nothing, so the shading core path-traces every bounce itself.
class RefusingGiSolver final : public Abstract::PrimaryGiSolver {
public:
    bool getGi(ShadeContext const&, ShadeResult&) override { return false; }
    void precompute() override {}
    std::uint64_t memoryConsumption() const override { return 0; }
    void afterFrame() override {}
    bool needsSecondarySolver() const override { return false; }
};

} // namespace Tessra::Testing
