/*
 * Keeps the vertices of one path in a vector whose live part is marked by mCount. Restarting a
 * path keeps the constructed vertices, and blanking prepares a slot for its next use. A push can
 * move the storage, so a reference to a vertex taken before it must not be used afterwards.
 */
#include "renderer/shading/ParticleTracerHandler.h"

#include "renderer/api/Settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessra {

namespace {

// Forgets the hit, the media and the BSDF state of a vertex.
void clearPointState(ShadeContext& vertex) noexcept {
    vertex.primitive = nullptr;
    vertex.material = nullptr;
    vertex.group = nullptr;
    vertex.instance = nullptr;
    vertex.transparency = WideRGB(0.f);
    vertex.media = MediumStack();
    vertex.bsdf.lobeCount = 0;
    vertex.bsdf.metricsValid = false;
    vertex.scatterBehind = false;
    vertex.cachedLights.newPoint();
}

} // namespace

TracerHandlerParent::TracerHandlerParent(SolverParts const& parts, int const threadIndex,
                                         Flags<ContextFlag> const contextFlags)
    : parts(parts), threadIndex(threadIndex), contextFlags(contextFlags) {
    int const depth = parts.settings->value<SettingId::ShadingMaxRayDepth>();
    // A negative setting counts as 0, so there is room for the first vertex.
    mVertices.reserve(std::size_t(std::max(depth, 0)) + 1);
    mVertices.emplace_back(parts.shading, threadIndex);
    mCount = 1;
    blank(mVertices[0]);
}

// The sampler is not touched here: the root's must be set before its first draw, and pushVertex
// copies it onwards.
void TracerHandlerParent::blank(ShadeContext& vertex) const {
    clearPointState(vertex);
    vertex.parts = parts.shading;
    vertex.threadId = threadIndex;
    vertex.parent = nullptr;
    vertex.rayDepth = 0;
    vertex.time = 0.5f;
    vertex.rayType = RayType::BASE;
    vertex.weight = 1.f;
    vertex.rayPdf = ShadeContext::UNSAMPLED_RAY_PDF;
    vertex.throughput = WideRGB(1.f);
    vertex.throughput.w = 1.f;
    vertex.flags = contextFlags;
    vertex.ray = LimitedRay();
}

ShadeContext& TracerHandlerParent::restartPath() {
    mCount = 1;
    blank(mVertices[0]);
    return mVertices[0];
}

ShadeContext& TracerHandlerParent::pushVertex() {
    if (mCount == int(mVertices.size())) {
        if (mVertices.size() == mVertices.capacity()) {
            mVertices.reserve(std::max(2 * mVertices.capacity(), mVertices.size() + 1));
        }
        mVertices.emplace_back(parts.shading, threadIndex);
        // A vertex points at its predecessor, which may have moved.
        for (std::size_t i = 1; i < mVertices.size(); ++i) {
            mVertices[i].parent = &mVertices[i - 1];
        }
    }
    // Taken after the growth above, which would leave an earlier reference dangling.
    ShadeContext const& parent = mVertices[mCount - 1];
    ShadeContext& vertex = mVertices[mCount];
    ++mCount;
    // Blanking comes first, because it resets the parent, depth, time, flags and weight that the
    // lines below fill in.
    blank(vertex);
    vertex.parent = &parent;
    vertex.rayDepth = parent.rayDepth + 1;
    vertex.parts = parent.parts;
    vertex.sampler = parent.sampler;
    vertex.time = parent.time;
    vertex.threadId = parent.threadId;
    vertex.flags = parent.flags;
    vertex.weight = parent.weight;
    float const distance = parent.hit.distance();
    Pos const origin = std::isfinite(distance) ? parent.getPosition() : Pos();
    // The direction is left empty; the kernel sets it right after the push.
    vertex.ray = LimitedRay(Ray(origin, Dir()), 0.f, std::numeric_limits<float>::infinity());
    return vertex;
}

} // namespace Tessra
