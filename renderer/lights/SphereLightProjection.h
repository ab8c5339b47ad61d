#pragma once

#include "renderer/lights/PrimitiveLightUniform.h"

namespace Tessra {

// The light of an emissive sphere that chooses directions uniformly inside the cone the sphere
// subtends from the receiver and takes the nearer intersection, so every sample lies on the
// visible cap with the density 1/(solid angle). A receiver inside the sphere (no cone) and a cone
// too narrow to sample reliably fall back on the uniform sampling of the base.
template <typename S>
class SphereLightProjection : public PrimitiveLightUniform<TransformedSphere, S> {
public:
    using PrimitiveLightUniform<TransformedSphere, S>::PrimitiveLightUniform;

    ColorPdf emittedTo(float time, Pos point, Dir normal, Pos receiver) const override;
    int getSamples(LightContext const& context, int count) const override;
};

extern template class SphereLightProjection<CosineDirSampler>;
extern template class SphereLightProjection<PowerCosSampler>;
extern template class SphereLightProjection<GonioSampler>;

} // namespace Tessra
