/*
 * Draws directions from a receiver towards a triangle light, and gives the density of such a draw
 * for a point that is already known. Both public methods rebuild the triangle for the requested
 * time and project it around the receiver, so they keep no state between calls. getSamples fills
 * the context's output arrays, while emittedTo handles the reverse case and chooses between
 * projection and area sampling by the same threshold, which keeps the two densities comparable.
 */
#include "renderer/lights/TriangleLightProjection.h"

#include "renderer/lights/ShadingNormalBend.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

template <typename P, typename S>
Dir TriangleLightProjection<P, S>::bentNormalAt(LightContext const& context, TriangleGeometry const& shape,
                                                Pos const& x, Pos const& q, Dir const& ng) noexcept {
    PlaneWeights const weights = PlaneWeights::of(shape, x);
    float const c1 = std::clamp(weights.c1, 0.f, 1.f);
    float const c0 = std::clamp(1.f - weights.c1 - weights.c2, 0.f, 1.f);
    // Taking the last weight as the remainder keeps the sum at 1 after clamping. Raw weights c1 =
    // 1.02 and c2 = -0.01 become c0 = 0, c1 = 1 and c2 = 0, which is corner 1.
    float const c2 = 1.f - c0 - c1;
    Dir const n = normalize(c0 * shape.vertexNormal[0] + c1 * shape.vertexNormal[1] + c2 * shape.vertexNormal[2]);
    return bendShadingNormal(context, x, q, n, ng);
}

template <typename P, typename S>
float TriangleLightProjection<P, S>::areaDensityTowards(TriangleGeometry const& shape, Pos const& x,
                                                        Pos const& q) noexcept {
    if constexpr (PrimitiveKind<P>::IS_ANIMATED) {
        return PrimitiveLightUniform<P, S>::areaDensity(x, q, normalize(shape.normal), shape.area);
    } else {
        return PrimitiveLightUniform<P, S>::areaDensity(x, q, shape.normal, shape.area);
    }
}

template <typename P, typename S>
ColorPdf TriangleLightProjection<P, S>::emittedTo(float const time, Pos const point, Dir const normal,
                                                  Pos const receiver) const {
    ColorPdf result;
    ProfileValue const value = this->profileTowards(time, point, normal, receiver);
    if (!(value.density > 0.f)) {
        return result;
    }
    TriangleGeometry const shape = this->geometry(time);
    ProjectedTriangle const projected = ProjectedTriangle::from(receiver, shape.p0, shape.e1, shape.e2);
    float pdf = 0.f;
    if (projected.area > MIN_PROJECTED_AREA) {
        pdf = projected.densityTowardsReceiver(normalize(receiver - point));
    }
    // The negated comparison also sends a NaN density to the area fallback.
    if (!(pdf > 0.f)) {
        // The receiver samples the triangle by area, or the projected density is not to be trusted.
        pdf = areaDensityTowards(shape, point, receiver);
    }
    result.color = this->emission * value.factor;
    result.pdf = pdf;
    return result;
}

template <typename P, typename S>
int TriangleLightProjection<P, S>::getSamples(LightContext const& context, int const count) const {
    if (count < 1) {
        return 0;
    }
    float const time = context.time;
    Pos const& q = context.position;
    TriangleGeometry const shape = this->geometry(time);
    ProjectedTriangle const projected = ProjectedTriangle::from(q, shape.p0, shape.e1, shape.e2);
    // Written as a negation so that a NaN area, as a degenerate projection could give, also falls
    // back to area sampling.
    if (!(projected.area >= MIN_PROJECTED_AREA)) {
        return PrimitiveLightUniform<P, S>::getSamples(context, count);
    }
    // Directions through uniform points of the flat triangle that the corners' projections onto the
    // unit sphere span; each meets the light's plane at the sample point, t along the direction.
    Dir const ng = normalize(cross(shape.e1, shape.e2));
    // The signed distance from the receiver to the plane. Dividing it by dot(d, ng) gives t: 2 /
    // 0.5 = 4, and likewise -2 / -0.5 = 4, so the side on which ng points does not matter.
    float const planeOffset = dot(shape.p0 - q, ng);
    int written = 0;
    for (int j = 0; j < count; ++j) {
        Vector2 const& pair = context.randoms[j];
        float r = 0.f;
        Dir const d = projected.directionAt(pair.x, pair.y, r);
        // Rejected directions are dropped and not redrawn, so fewer than `count` samples may be
        // returned.
        if (outsideFrontSide(context, d)) {
            continue;
        }
        float const t = planeOffset / dot(d, ng);
        Pos x;
        Dir n;
        float pdf;
        // A direction parallel to the plane divides by zero, and the infinity or NaN that results
        // fails this test.
        if (t > 0.f && std::isfinite(t)) {
            x = q + t * d;
            n = this->hasShadingNormals ? bentNormalAt(context, shape, x, q, ng) : ng;
            // The density is already per solid angle, so it needs no distance or cosine factor; r
            // is the distance that directionAt returned for this direction.
            pdf = projected.densityOf(d, r);
        } else {
            // The ray cannot reach the plane (a receiver in it): this pair is sampled by area, with
            // neither the receiver test nor bending.
            EmitterPoint const point = shape.pointAt(pair);
            x = point.position;
            n = point.shadingNormal;
            pdf = PrimitiveLightUniform<P, S>::areaDensity(x, q, shape.normal, shape.area);
        }
        // The slot is claimed only when `written` advances below, so a sample without emission is
        // overwritten by the next.
        context.outPositions[written] = x;
        ProfileValue const value = this->profileTowards(time, x, n, q);
        if (!(value.density > 0.f)) {
            continue;
        }
        this->storeSample(context, written++, value.factor, pdf);
    }
    return written;
}

template class TriangleLightProjection<TransformedTriangle, CosineDirSampler>;
template class TriangleLightProjection<TransformedTriangle, PowerCosSampler>;
template class TriangleLightProjection<TransformedTriangle, GonioSampler>;
template class TriangleLightProjection<TransformedAnimatedTriangle, CosineDirSampler>;
template class TriangleLightProjection<TransformedAnimatedTriangle, PowerCosSampler>;
template class TriangleLightProjection<TransformedAnimatedTriangle, GonioSampler>;

} // namespace Tessra
