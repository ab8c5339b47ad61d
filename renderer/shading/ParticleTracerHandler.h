#pragma once

#include "base/common/Flags.h"
#include "base/common/Object.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/shading/SolverParts.h"
#include "renderer/shadingContext/ContextFlag.h"

#include <vector>

namespace Tessra {

// The base of every per-worker handler of a ParticleTracer: the frame's parts and the vertex stack
// of the path being traced, one ShadeContext per vertex, the current vertex last. The stack is
// reused from path to path; it grows to the larger of twice its capacity and the size needed, and
// every vertex keeps pointing at its predecessor as its parent when it grows.
class TracerHandlerParent : public Noncopyable {
public:
    // Reserves "shading.maxRayDepth" + 1 vertices and starts with one blank vertex: shutter time
    // 0.5, the thread index, ray type 0, context weight 1, density 1000, path weight 1 and the flags.
    TracerHandlerParent(SolverParts const& parts, int threadIndex, Flags<ContextFlag> contextFlags);

    // Drops every vertex but the first and blanks it; returns it.
    ShadeContext& restartPath();

    // Appends a blank vertex that continues the current one: its parent, depth + 1, and the
    // parent's sampler, time, thread, flags and context weight; its ray starts at the parent's hit
    // position when that is finite. Returns the new vertex.
    ShadeContext& pushVertex();

    ShadeContext& currentVertex() noexcept { return mVertices[mCount - 1]; }
    ShadeContext const& currentVertex() const noexcept { return mVertices[mCount - 1]; }
    ShadeContext const& vertex(int const index) const noexcept { return mVertices[index]; }
    int vertexCount() const noexcept { return mCount; }
    int capacity() const noexcept { return int(mVertices.capacity()); }

    // What the handler reads of the frame; its vertices shade with parts.shading.
    SolverParts const parts;
    int const threadIndex;
    Flags<ContextFlag> const contextFlags;

private:
    // Makes `vertex` a blank first vertex of a path.
    void blank(ShadeContext& vertex) const;

    // Every vertex in [0, size) is constructed; those from mCount on wait for reuse.
    std::vector<ShadeContext> mVertices;
    int mCount = 0;
};

} // namespace Tessra
