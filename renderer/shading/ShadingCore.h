#pragma once

#include "base/common/Flags.h"
#include "base/common/Iterator.h"
#include "base/common/SharedPtr.h"
#include "renderer/shading/GiSolver.h"
#include "renderer/shading/PathTracer.h"
#include "renderer/shading/SolverParts.h"
#include "renderer/shading/TraceBsdfComponent.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>

namespace Tessra {

class DirectLightingCore;
class ExcludedList;
class ShadeContext;
struct HitInfo;
struct ShadeResult;

// The shading engine of a render session. onFrame configures it at the start of every frame and
// makes the frame's GI solvers; during rendering every worker calls its entry points at once:
// sRay traces and shades a ray through all its hits, sContext shades an intersected context, and
// pathtrace continues a path from a shaded context through the path tracer kernel. Whether a
// shading point takes its indirect light from the primary or the secondary GI solver depends on
// its path weight against the GI split. It keeps the frame's SolverParts that onFrame is handed
// and lends them to the solvers it makes.
class ShadingCore : public Noncopyable {
public:
    ShadingCore() = default;

    // The path weight below which the secondary solver is used, for a GI-to-AA ratio:
    // min(2 / ratio, 0.5).
    static float giSplitFor(int giToAaRatio) noexcept;

    // Per-frame set-up: the frame's parts, settings, the path tracer kernel and new GI solvers that
    // `choice` makes over the parts (the previous frame's are released first). The solver
    // factories' exceptions propagate.
    void onFrame(SolverParts const& parts, Abstract::GiSolverChoice const& choice);

    // Replaces the frame's GI solvers, for an engine that brings its own (the previous ones are
    // released first). `secondary` may be `primary` itself, or null for path tracing below the
    // GI split.
    void installSolvers(SharedPtr<Abstract::PrimaryGiSolver> const& primary,
                        SharedPtr<Abstract::GiSolver> const& secondary);

    // Precomputes the GI solvers, secondary first; nothing unless the frame is running.
    void precompute();

    // Lets the solvers finish the frame; nothing after a cancel.
    void afterFrame();

    // Traces the context's ray and shades everything along it into `result` (which the caller
    // zeroed). With `shadeFully` false only emitted light and custom shading are gathered. Returns
    // false, with nothing written, when the render mask rejects the ray.
    bool sRay(bool shadeFully, ShadeContext& context, ShadeResult& result, ExcludedList const* renderMask) const;

    // The hit walk of sRay over hits that the caller found along the context's ray, in distance
    // order; no medium segment before the first hit is scattered.
    bool processHitsIgnoringScatteringInFirstMedium(bool shadeFully, ShadeContext& context, int hitCount,
                                                    Iterator<HitInfo const> hits, ShadeResult& result) const;

    // Shades a context whose hit is known: BSDF metrics (once per hit), custom shading, indirect
    // light from a GI solver or by path tracing, light shaders and the material's alpha mode. The
    // context keeps the metrics it prepares.
    void sContext(ShadeContext& context, ShadeResult& result) const;

    // Continues the path from a shaded context through the chosen lobes.
    void pathtrace(Flags<TraceBsdfComponent> components, bool shadeFully, ShadeContext const& context,
                   ShadeResult& result) const;

    SharedPtr<Abstract::PrimaryGiSolver> const& primarySolver() const noexcept { return mPrimarySolver; }
    // A separate secondary solver, or the primary solver itself when it needs none.
    SharedPtr<Abstract::GiSolver> const& secondarySolver() const noexcept { return mSecondarySolver; }
    PathTracer const& pathTracer() const noexcept { return mPathTracer; }
    // The parts of the current frame, as onFrame was handed them.
    SolverParts const& parts() const noexcept { return mParts; }
    // The light shaders and lights of the frame; null for a frame without direct lighting.
    DirectLightingCore const* directLightingCore() const noexcept { return mParts.directLighting; }
    // "shading.exitColor" in the wide working gamut.
    WideRGB const& exitColor() const noexcept { return mExitColor; }
    std::int32_t maxRayDepth() const noexcept { return mMaxRayDepth; }
    float giSplit() const noexcept { return mGiSplit; }
    // The length of the last medium segment of a ray that leaves the scene.
    float enviroDistance() const noexcept { return mEnviroDistance; }

private:
    void releaseSolvers();

    // Steps shared by sRay and processHitsIgnoringScatteringInFirstMedium.
    bool walkHits(bool shadeFully, ShadeContext& context, int hitCount, Iterator<HitInfo const> hits,
                  ShadeResult& result, bool scatterInFirstMedium) const;

    SolverParts mParts;
    SharedPtr<Abstract::PrimaryGiSolver> mPrimarySolver;
    SharedPtr<Abstract::GiSolver> mSecondarySolver;
    PathTracer mPathTracer;
    WideRGB mExitColor;
    std::int32_t mMaxRayDepth = 25;
    float mGiSplit = 0.125f;
    float mEnviroDistance = 10000.f;
};

} // namespace Tessra
