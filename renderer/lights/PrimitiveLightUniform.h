#pragma once

#include "renderer/scene/geometry/primitives/TransformedPrimitive.h"
#include "renderer/lights/CosineDirSampler.h"
#include "renderer/lights/GonioSampler.h"
#include "renderer/lights/Light.h"
#include "renderer/lights/PowerCosSampler.h"
#include "renderer/lights/PrimitiveGeometry.h"
#include "renderer/structs/AnimatedType.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

// The area light of one emissive primitive of one instance: P is the world-space primitive
// (TransformedTriangle, TransformedAnimatedTriangle, TransformedSphere) and S the emission profile
// (CosineDirSampler, PowerCosSampler, GonioSampler). Samples points uniformly by area and reports
// every density per unit solid angle at the receiver. It is also the base of the other area
// lights, which replace emittedTo and getSamples and fall back on the uniform sampling.
template <typename P, typename S>
class PrimitiveLightUniform : public Abstract::Light {
public:
    using Primitive = P;
    using Profile = S;

    // Throws std::bad_cast when `transformed` is not a P.
    PrimitiveLightUniform(Abstract::TransformedPrimitive const* transformed, S const& profile, WideRGB emission,
                          AnimatedType<Pos> const& iesCenter, bool useIesCenter);

    // The mean emission channel times the area (at time 0.5 for moving primitives); the profile
    // does not enter.
    float getSceneFlux() const override;
    // The triangle's centroid or the sphere's centre, at time 0.5 for moving primitives.
    Pos getCentroid() const override;
    float radianceEstimate(float time, Pos position, Dir normal) const override;
    // Not supported by area lights: raises the STOP exception.
    float radianceBound(float time, Pos position, Dir normal, ShadingPtType type) const override;
    ColorPdf emittedTo(float time, Pos point, Dir normal, Pos receiver) const override;
    int getSamples(LightContext const& context, int count) const override;
    void emitPhoton(float time, Vector2 first, Vector2 second, EmittedPhoton& photon) const override;
    WideRGB photonStats(float time, Ray const& ray, Dir normal, float& lightPdf, float& emitPdf) const override;
    BoundingBox<Pos> getBoundingBox(float time, BBoxType type) const override;
    BoundingBox<Pos> getNormalBoundingBox(float time, BBoxType type) const override;
    bool getCullingPlane(float time, Pos& point, Dir& normal) const override;
    bool usesIesCenter() const override { return useIesCenter; }
    BoundingBox<Pos> getIesCenterBoundingBox(float time) const override;

    // The primitive at a shutter time.
    auto geometry(float const time) const noexcept { return geometryAt(primitive, time); }

    // The profile towards the receiver q from the point x with unit normal n: the direction is
    // measured from the IES centre when that is in use, and is (0, 0, 1) when the receiver lies
    // exactly at the emission origin. Nothing is emitted unless the density is greater than 0.
    ProfileValue profileTowards(float const time, Pos const& x, Dir const& n, Pos const& q) const noexcept {
        Pos const origin = useIesCenter ? iesCenter.evaluate(time) : x;
        Dir const offset = q - origin;
        Dir const d = offset.x == 0.f && offset.y == 0.f && offset.z == 0.f ? Dir(0.f, 0.f, 1.f) : normalize(offset);
        return sampler.evaluate(time, n, d);
    }

    // The density per unit solid angle at q of a point x chosen uniformly by area on an emitter of
    // that area with the geometric normal ng at x; the cosine at the light is floored at 1e-6.
    static float areaDensity(Pos const& x, Pos const& q, Dir const& ng, float const area) noexcept {
        Dir const v = q - x;
        float const r2 = dot(v, v);
        float const cosine = std::fabs(dot(ng, v)) / std::sqrt(r2);
        return r2 / std::max(1e-6f, cosine) / area;
    }

    // Writes the sample `index` of the context's output, whose position the caller has stored: the
    // emission times the profile's factor, the density and the light's flags.
    void storeSample(LightContext const& context, int const index, float const factor, float const pdf) const noexcept {
        ColorPdf& sample = context.outSamples[index];
        sample.color = emission * factor;
        sample.pdf = pdf;
        context.outFlags[index] = sampleFlags;
    }

    // A copy of the world-space primitive that emits.
    P primitive;
    // A copy of the emission profile.
    S sampler;
    // The emitted radiance; only its first three channels are used.
    WideRGB emission;
    Pos centroid;
    // The centre from which emission directions are measured when useIesCenter is set.
    AnimatedType<Pos> iesCenter;
    bool useIesCenter = false;
    // The vertex normals differ from the geometric normal: sampling bends shading normals.
    bool hasShadingNormals = false;

private:
    static P const& castPrimitive(Abstract::TransformedPrimitive const* transformed);
    bool computeHasShadingNormals() const noexcept;
};

extern template class PrimitiveLightUniform<TransformedTriangle, CosineDirSampler>;
extern template class PrimitiveLightUniform<TransformedTriangle, PowerCosSampler>;
extern template class PrimitiveLightUniform<TransformedTriangle, GonioSampler>;
extern template class PrimitiveLightUniform<TransformedAnimatedTriangle, CosineDirSampler>;
extern template class PrimitiveLightUniform<TransformedAnimatedTriangle, PowerCosSampler>;
extern template class PrimitiveLightUniform<TransformedAnimatedTriangle, GonioSampler>;
extern template class PrimitiveLightUniform<TransformedSphere, CosineDirSampler>;
extern template class PrimitiveLightUniform<TransformedSphere, PowerCosSampler>;
extern template class PrimitiveLightUniform<TransformedSphere, GonioSampler>;

} // namespace Tessra
