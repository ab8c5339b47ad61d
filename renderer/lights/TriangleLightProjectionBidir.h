#pragma once

#include "renderer/lights/TriangleLightProjection.h"

namespace Tessra {

// The triangle light of the default area-light method: every sample point is chosen either by
// projection from the receiver, as TriangleLightProjection does, or from the light's side, by
// drawing a direction the way the emission profile emits and following it back from the receiver
// to the light. The light-side share grows with the triangle's projected area and with how
// concentrated the profile is; a diffuse triangle is sampled by projection only. Every density it
// reports is the density of the mixture.
template <typename P, typename S>
class TriangleLightProjectionBidir : public TriangleLightProjection<P, S> {
public:
    using TriangleLightProjection<P, S>::TriangleLightProjection;

    ~TriangleLightProjectionBidir() override = default;

    ColorPdf emittedTo(float time, Pos point, Dir normal, Pos receiver) const override;
    int getSamples(LightContext const& context, int count) const override;

private:
    // The light-side draws' power-cosine exponent for the triangle at one time (the profile's own
    // exponent for other profiles, which ignore it).
    float lightSideExponent(TriangleGeometry const& shape) const noexcept;
};

extern template class TriangleLightProjectionBidir<TransformedTriangle, CosineDirSampler>;
extern template class TriangleLightProjectionBidir<TransformedTriangle, PowerCosSampler>;
extern template class TriangleLightProjectionBidir<TransformedTriangle, GonioSampler>;
extern template class TriangleLightProjectionBidir<TransformedAnimatedTriangle, CosineDirSampler>;
extern template class TriangleLightProjectionBidir<TransformedAnimatedTriangle, PowerCosSampler>;
extern template class TriangleLightProjectionBidir<TransformedAnimatedTriangle, GonioSampler>;

} // namespace Tessra
