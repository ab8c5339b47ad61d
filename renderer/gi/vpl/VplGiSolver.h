#pragma once

#include "renderer/gi/ChunkPieces.h"
#include "renderer/gi/GiFill.h"
#include "renderer/gi/vpl/Vpl.h"
#include "renderer/gi/vpl/VplHandler.h"
#include "renderer/shading/GiSolver.h"
#include "renderer/shading/SolverParts.h"
#include "renderer/structs/WideRGB.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Tessra {

class ChunkSamplers;

// Indirect light by instant radiosity. precompute traces light paths from the frame's lights and
// leaves a virtual point light (VPL) at every rough surface they reach; getGi applies the light
// shaders, follows the delta and scattering lobes for direct light and adds the light the VPLs
// send to the shading point: a random selection of "gi.vpl.usedCount" of them, or, in progressive
// mode (the VPL engine, which precomputes before every pass), every VPL of a freshly shuffled
// batch of "gi.vpl.progressiveBatch". The VPLs are kept in path order and every random number
// comes from the frame's seed, so the result does not depend on the workers' timing.
//
// precompute runs on the frame's thread while nothing renders; getGi and renderVpl run on every
// render worker at once and only read.
class VplGiSolver final : public Abstract::PrimaryGiSolver, public Abstract::SecondaryGiSolver {
public:
    // Reads "gi.vpl.emittedCount", "gi.vpl.usedCount", "gi.vpl.clamping" and
    // "gi.vpl.progressiveBatch"; in progressive mode a tracing run is 100 x the batch, at least
    // 10000 light paths.
    VplGiSolver(SolverParts const& parts, bool progressive);

    // Always true.
    bool getGi(ShadeContext const& context, ShadeResult& result) override;
    // Makes the frame's (or the pass's) VPLs.
    void precompute() override;
    std::uint64_t memoryConsumption() const override { return 0; }
    void afterFrame() override {}
    bool needsSecondarySolver() const override { return false; }

    // The light the VPL of that index sends to the context's point, clamped; zero when the VPL
    // sits at the point, at a distance that is not finite, or is hidden.
    WideRGB renderVpl(int index, ShadeContext const& context) const;

    // The VPLs drawn at a shading point of the path weight outside progressive mode: the used
    // count times the weight, truncated, and at least one.
    int gatherCount(float pathWeight) const noexcept;

    // Worker side: takes over a piece of VPLs; counts paths started. Thread-safe.
    void handOver(VplPiece&& piece) { mFill.handOver(std::move(piece)); }
    void addPathsStarted(std::int64_t const count) noexcept { mPathsStarted.fetch_add(count); }
    ChunkSamplers& samplers() noexcept { return mFill.samplers(); }

    std::vector<Vpl> const& vpls() const noexcept { return mVpls; }
    // VPLs kept per light path started.
    float vplScale() const noexcept { return mVplScale; }
    // Light paths per tracing run.
    int emittedCount() const noexcept { return mEmittedCount; }
    int usedCount() const noexcept { return mUsedCount; }
    float clamping() const noexcept { return mClamping; }
    int progressiveBatch() const noexcept { return mProgressiveBatch; }
    // The light paths started by the last precompute.
    std::int64_t pathsTraced() const noexcept { return mPathsTraced; }

private:
    // One tracing run of the emitted count; appends its VPLs in path order and returns the number
    // of paths started.
    std::int64_t traceRun();
    // Shuffles the VPLs uniformly with a generator seeded from the frame's random sampler.
    void shuffle();

    SolverParts const mParts;
    int mEmittedCount;
    int mUsedCount;
    float mClamping;
    int mProgressiveBatch;
    bool mProgressive;
    std::vector<Vpl> mVpls;
    std::vector<BsdfContext::LobeSlot> mLobes;
    float mVplScale = 0.f;
    std::int64_t mPathsTraced = 0;
    GiFill<VplPiece> mFill;
    std::atomic<std::int64_t> mPathsStarted{0};
};

} // namespace Tessra
