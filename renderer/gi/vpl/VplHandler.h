#pragma once

#include "base/common/Flags.h"
#include "renderer/gi/ChunkedLightPathHandler.h"
#include "renderer/gi/vpl/Vpl.h"
#include "renderer/shadingContext/ContextFlag.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>
#include <vector>

namespace Tessra {

class VplGiSolver;

// The VPLs of consecutive light paths of one chunk, handed over by a worker; `Vpl::firstLobe`
// counts within the piece's lobes.
struct VplPiece {
    std::int64_t chunk = 0;
    std::int32_t sequence = 0;
    std::vector<Vpl> vpls;
    std::vector<BsdfContext::LobeSlot> lobes;
};

// The particle-tracer handler of one worker making VPLs: starts light paths and leaves a VPL at
// every surface vertex whose roughness-weighted albedo is above 1e-6. VPLs are handed to the
// solver in pieces of at most HAND_OVER, when a path of another chunk starts and when the worker's
// task ends.
class VplHandler final : public ChunkedLightPathHandler {
public:
    static constexpr int HAND_OVER = 10000;

    VplHandler(VplGiSolver* solver, SolverParts const& parts, int threadIndex, Flags<ContextFlag> flags);

    bool processVertex(WideRGB const& weight);

private:
    void dump() override;
    void addPathsStarted(std::int64_t count) override;

    VplGiSolver* mSolver;
    VplPiece mBuffer;
};

} // namespace Tessra
