#pragma once

#include "renderer/lights/PrimitiveLightUniform.h"
#include "renderer/lights/ProjectedTriangle.h"

namespace Tessra {

// The barycentric weights (c1, c2) of corners 1 and 2 for a point in the plane of the triangle.
struct PlaneWeights {
    float c1 = 0.f;
    float c2 = 0.f;

    static PlaneWeights of(TriangleGeometry const& shape, Pos const& x) noexcept {
        Dir const g = x - shape.p0;
        float const d00 = dot(shape.e1, shape.e1);
        float const d01 = dot(shape.e1, shape.e2);
        float const d11 = dot(shape.e2, shape.e2);
        float const d20 = dot(g, shape.e1);
        float const d21 = dot(g, shape.e2);
        float const denominator = d00 * d11 - d01 * d01;
        return {(d11 * d20 - d01 * d21) / denominator, (d00 * d21 - d01 * d20) / denominator};
    }
};

// The area light of an emissive triangle that chooses its points by the solid angle the triangle
// subtends from the receiver: the corners are projected onto the unit sphere around the receiver,
// the flat triangle they span is sampled uniformly and the ray through the sampled point is carried
// to the light's plane. A triangle that looks tiny from the receiver is sampled uniformly by area,
// as the base does.
template <typename P, typename S>
class TriangleLightProjection : public PrimitiveLightUniform<P, S> {
public:
    using PrimitiveLightUniform<P, S>::PrimitiveLightUniform;

    // Below this projected area a receiver samples the triangle by area.
    static constexpr float MIN_PROJECTED_AREA = 0.001f;

    ColorPdf emittedTo(float time, Pos point, Dir normal, Pos receiver) const override;
    int getSamples(LightContext const& context, int count) const override;

protected:
    // The interpolated shading normal at a point x in the triangle's plane, from its barycentric
    // weights (those of corners 0 and 1 clamped to [0, 1]), bent towards the receiver q and then
    // towards the unit geometric normal ng by the context's limits.
    static Dir bentNormalAt(LightContext const& context, TriangleGeometry const& shape, Pos const& x, Pos const& q,
                            Dir const& ng) noexcept;

    // The solid-angle density of emittedTo's area fallback: the geometric normal of a moving
    // triangle is renormalised after interpolation.
    static float areaDensityTowards(TriangleGeometry const& shape, Pos const& x, Pos const& q) noexcept;
};

extern template class TriangleLightProjection<TransformedTriangle, CosineDirSampler>;
extern template class TriangleLightProjection<TransformedTriangle, PowerCosSampler>;
extern template class TriangleLightProjection<TransformedTriangle, GonioSampler>;
extern template class TriangleLightProjection<TransformedAnimatedTriangle, CosineDirSampler>;
extern template class TriangleLightProjection<TransformedAnimatedTriangle, PowerCosSampler>;
extern template class TriangleLightProjection<TransformedAnimatedTriangle, GonioSampler>;

} // namespace Tessra
