#include "renderer/lights/SphereLightProjection.h"

#include "renderer/lights/SphereCone.h"

#include <cmath>

namespace Tessra {

template <typename S>
ColorPdf SphereLightProjection<S>::emittedTo(float const time, Pos const point, Dir const normal,
                                             Pos const receiver) const {
    ColorPdf result;
    ProfileValue const value = this->profileTowards(time, point, normal, receiver);
    if (!(value.density > 0.f)) {
        return result;
    }
    SphereGeometry const shape = this->geometry(time);
    SphereCone const cone = SphereCone::from(receiver, shape.center, shape.radius);
    // From inside or from the surface, the inner surface is seen and there is no cone to sample: it
    // emits as the profile allows (two-sided emission), by the uniform sampling of the area.
    if (cone.inside) {
        return PrimitiveLightUniform<TransformedSphere, S>::emittedTo(time, point, normal, receiver);
    }
    result.color = this->emission * value.factor;
    result.pdf = cone.usable() ? 1.f / cone.solidAngle
                               : this->areaDensity(point, receiver, normalize(point - shape.center), shape.area());
    return result;
}

template <typename S>
int SphereLightProjection<S>::getSamples(LightContext const& context, int const count) const {
    if (count < 1) {
        return 0;
    }
    float const time = context.time;
    Pos const& q = context.position;
    SphereGeometry const shape = this->geometry(time);
    SphereCone const cone = SphereCone::from(q, shape.center, shape.radius);
    // From inside or on the surface (no cone) or from so far that the cone is too narrow: the uniform
    // sampling of the area.
    if (!cone.usable()) {
        return PrimitiveLightUniform<TransformedSphere, S>::getSamples(context, count);
    }
    // Directions uniform in the cone that the sphere subtends (density 1 / its solid angle); each
    // meets the sphere at the nearer root s of |q + s w - centre|^2 = radius^2.
    ConeFrame const frame = ConeFrame::around(normalize(shape.center - q));
    Dir const g = q - shape.center;
    float const offset = dot(g, g) - shape.radius * shape.radius;
    float const pdf = 1.f / cone.solidAngle;
    int written = 0;
    for (int j = 0; j < count; ++j) {
        Vector2 const& pair = context.randoms[j];
        float const cosTheta = 1.f - pair.x * (1.f - cone.cosMax);
        float const sinTheta = std::sqrt(std::fmax(0.f, 1.f - cosTheta * cosTheta));
        auto const [sinPhi, cosPhi] = LightMath::sinCos(LightMath::TWO_PI * pair.y);
        Dir const w = (cosPhi * sinTheta) * frame.a + (sinPhi * sinTheta) * frame.b + cosTheta * frame.v;
        float const l = dot(w, g);
        float const s = -l - std::sqrt(std::fmax(l * l - offset, 0.f));
        Pos const x = q + s * w;
        context.outPositions[written] = x;
        if (outsideFrontSide(context, x - q)) {
            continue;
        }
        ProfileValue const value = this->profileTowards(time, x, normalize(x - shape.center), q);
        if (!(value.density > 0.f)) {
            continue;
        }
        this->storeSample(context, written++, value.factor, pdf);
    }
    return written;
}

template class SphereLightProjection<CosineDirSampler>;
template class SphereLightProjection<PowerCosSampler>;
template class SphereLightProjection<GonioSampler>;

} // namespace Tessra
