#include "renderer/lights/TriangleLightProjectionBidir.h"

#include "renderer/lights/LightSideStrategy.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace Tessra {

namespace {

// A density that is negative or not a number counts as 0.
float nonNegative(float const density) noexcept {
    return density > 0.f ? density : 0.f;
}

// A sample's direction from the receiver, the distance to the triangle's projection along it, and
// what the strategy that drew it knows of the emission that way.
struct DrawnDirection {
    Dir direction;
    float distance = 0.f;
    float value = 0.f;
    float decidingPdf = 0.f;
    float lightSidePdf = 0.f;
};

// The strategy for narrow beams: a direction from the light's own emission profile, from the
// part [0, share) of the random pair's y. False when it misses the receiver's front side or the
// projected triangle, or has no density.
template <typename Profile>
inline bool drawFromLight(Profile const& lightProfile, ProjectedTriangle const& projected, LightContext const& context,
                          Dir const& ng, Vector2 const& pair, float const share, DrawnDirection& drawn) {
    float const y = std::min(pair.y / share, LightMath::BELOW_ONE);
    ProfileDraw const draw = lightProfile.draw(context.time, ng, Vector2(pair.x, y));
    drawn.direction = -draw.direction;
    if (outsideFrontSide(context, drawn.direction)) {
        return false;
    }
    if (!(draw.density > 0.f)) {
        return false;
    }
    drawn.distance = projected.distanceAlong(drawn.direction);
    if (!(drawn.distance > 0.f)) {
        return false;
    }
    drawn.value = draw.factor;
    drawn.decidingPdf = draw.density;
    drawn.lightSidePdf = draw.density;
    return true;
}

// The strategy for wide emission: a point of the triangle's projection seen from the receiver, from
// the part [share, 1) of the random pair's y. The emission is evaluated once the point is known.
inline bool drawFromProjection(ProjectedTriangle const& projected, LightContext const& context, Vector2 const& pair,
                               float const share, DrawnDirection& drawn) {
    float const y = share == 0.f ? pair.y : std::min((pair.y - share) / (1.f - share), LightMath::BELOW_ONE);
    drawn.direction = projected.directionAt(pair.x, y, drawn.distance);
    return !outsideFrontSide(context, drawn.direction);
}

} // namespace

template <typename P, typename S>
float TriangleLightProjectionBidir<P, S>::lightSideExponent(TriangleGeometry const& shape) const noexcept {
    if constexpr (std::is_same_v<S, PowerCosSampler>) {
        if (this->hasShadingNormals) {
            return LightSide::effectiveExponent(this->sampler.exponent, shape.vertexNormal[0], shape.vertexNormal[1],
                                                shape.vertexNormal[2]);
        }
        return this->sampler.exponent;
    } else {
        return 0.f;
    }
}

template <typename P, typename S>
ColorPdf TriangleLightProjectionBidir<P, S>::emittedTo(float const time, Pos const point, Dir const normal,
                                                       Pos const receiver) const {
    ColorPdf result;
    Dir const e = normalize(receiver - point);
    ProfileValue const value = this->sampler.evaluate(time, normal, e);
    if (!(value.density > 0.f)) {
        return result;
    }
    TriangleGeometry const shape = this->geometry(time);
    ProjectedTriangle const projected = ProjectedTriangle::from(receiver, shape.p0, shape.e1, shape.e2);
    float pdf = 0.f;
    bool mixtureDensity = false;
    float const projectionPdf = projected.area > this->MIN_PROJECTED_AREA ? projected.densityTowardsReceiver(e) : 0.f;
    if (projectionPdf > 0.f) {
        float const share = LightSide::share(LightSide::profileConstant(this->sampler), projected.area);
        float lightSidePdf = value.density;
        if (share > 0.f && this->hasShadingNormals) {
            Dir const ng = PrimitiveKind<P>::IS_ANIMATED ? normalize(shape.normal) : shape.normal;
            auto const& profile = LightSide::lightSideProfile(this->sampler, lightSideExponent(shape));
            lightSidePdf = nonNegative(profile.evaluate(time, ng, e).density);
        }
        pdf = share * lightSidePdf + (1.f - share) * projectionPdf;
        mixtureDensity = true;
    }
    if (!mixtureDensity) {
        pdf = this->areaDensityTowards(shape, point, receiver);
    }
    result.color = this->emission * value.factor;
    result.pdf = pdf;
    return result;
}

template <typename P, typename S>
int TriangleLightProjectionBidir<P, S>::getSamples(LightContext const& context, int const count) const {
    if (count < 1) {
        return 0;
    }
    float const time = context.time;
    Pos const& q = context.position;
    TriangleGeometry const shape = this->geometry(time);
    ProjectedTriangle const projected = ProjectedTriangle::from(q, shape.p0, shape.e1, shape.e2);
    if (!(projected.area > this->MIN_PROJECTED_AREA)) {
        return PrimitiveLightUniform<P, S>::getSamples(context, count);
    }
    // Each sample comes from one of two strategies: with probability `share` a direction drawn from
    // the light's own emission profile (good for narrow beams), otherwise a point of the triangle's
    // projection seen from the receiver (good for wide emission); its density is the mixture of both.
    Dir const ng = normalize(cross(shape.e1, shape.e2));
    float const planeOffset = dot(shape.p0 - q, ng);
    float const share = LightSide::share(LightSide::profileConstant(this->sampler), projected.area);
    auto const& lightProfile = LightSide::lightSideProfile(this->sampler, lightSideExponent(shape));
    bool const bends = this->hasShadingNormals;
    int written = 0;
    for (int j = 0; j < count; ++j) {
        Vector2 const& pair = context.randoms[j];
        bool const fromLight = share != 0.f && pair.y < share;
        DrawnDirection drawn;
        bool const drawnOk = fromLight ? drawFromLight(lightProfile, projected, context, ng, pair, share, drawn)
                                       : drawFromProjection(projected, context, pair, share, drawn);
        if (!drawnOk) {
            continue;
        }
        Dir const d = drawn.direction;
        float const r = drawn.distance;
        float value = drawn.value;
        float decidingPdf = drawn.decidingPdf;
        float lightSidePdf = drawn.lightSidePdf;
        // Where the direction meets the triangle's plane: the sample point.
        float const t = planeOffset / dot(d, ng);
        if (!(t > 0.f) || !std::isfinite(t)) {
            continue;
        }
        Pos const x = q + t * d;
        context.outPositions[written] = x;
        // The emission towards the receiver and the light-side density. With shading normals the
        // emission follows the normal bent at the point; a projection sample still needs the profile's
        // density for the mixture.
        Dir const e = -d;
        if (bends) {
            Dir const n = this->bentNormalAt(context, shape, x, q, ng);
            ProfileValue const own = this->sampler.evaluate(time, n, e);
            value = own.factor;
            decidingPdf = own.density;
            if (!fromLight && share > 0.f) {
                lightSidePdf = nonNegative(lightProfile.evaluate(time, ng, e).density);
            }
        } else if (!fromLight) {
            ProfileValue const own = lightProfile.evaluate(time, ng, e);
            value = own.factor;
            decidingPdf = nonNegative(own.density);
            lightSidePdf = decidingPdf;
        }
        if (!(decidingPdf > 0.f)) {
            continue;
        }
        this->storeSample(context, written++, value, share * lightSidePdf + (1.f - share) * projected.densityOf(d, r));
    }
    return written;
}

template class TriangleLightProjectionBidir<TransformedTriangle, CosineDirSampler>;
template class TriangleLightProjectionBidir<TransformedTriangle, PowerCosSampler>;
template class TriangleLightProjectionBidir<TransformedTriangle, GonioSampler>;
template class TriangleLightProjectionBidir<TransformedAnimatedTriangle, CosineDirSampler>;
template class TriangleLightProjectionBidir<TransformedAnimatedTriangle, PowerCosSampler>;
template class TriangleLightProjectionBidir<TransformedAnimatedTriangle, GonioSampler>;

} // namespace Tessra
