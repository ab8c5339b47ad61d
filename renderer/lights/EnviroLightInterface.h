#pragma once

#include "renderer/lights/Light.h"

namespace Tessra::Abstract {

// A light at infinity: the environment or the sun. Every sample position stands for a direction.
class EnviroLight : public Light, public Noncopyable {
public:
    // The environment radiance seen along a ray that left the scene, and its pdf.
    virtual ColorPdf emittedFromEnviro(float time, Ray ray, float portalPdf) = 0;

    // The corrected pdf of a sample flagged LIGHT_OUTSIDE_PORTALS, once its shadow ray is traced.
    virtual float fixPdf(LightContext const& context, Dir direction, float samplePdf, float portalPdf) const = 0;

    bool getCullingPlane(float, Pos&, Dir&) const override { return false; }

    // The sphere that bounds the scene.
    Pos sphereCenter;
    float sphereRadius = 0.f;
    // True for the sun lights.
    bool isSun = false;
};

} // namespace Tessra::Abstract
