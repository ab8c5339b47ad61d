#include "renderer/cameras/BokehDof.h"

#include "base/math/Float4Functions.h"
#include "base/math/MathConstants.h"
#include "renderer/cameras/CameraMath.h"

namespace Tessra {

namespace {

// The rotation of the lens plane by -angle, made from the identity.
AffineTm bladeRotation(float const angle) noexcept {
    auto const [sine, cosine] = sincos(Float4(angle));
    AffineTm rotation = AffineTm::IDENTITY;
    rotation[0] = Float4(cosine[0], sine[0], 0.f, 0.f);
    rotation[1] = Float4(-sine[0], cosine[0], 0.f, 0.f);
    return rotation;
}

} // namespace

AnimatedType<AffineTm> operator*(AnimatedType<AffineTm> const& animated, AffineTm const& m) {
    AnimatedType<AffineTm> result(animated.staticValue() * m);
    int const count = animated.sampleCount();
    if (count == 1) {
        result.staticValue() = animated.sample(0) * m;
    } else if (count > 1) {
        result.samples().resize(count, false);
        for (int k = 0; k < count; ++k) {
            result.sample(k) = animated.sample(k) * m;
        }
    }
    return result;
}

void BokehDof::build(CameraData const& data, Lens const& lens) {
    int const count = data.blades;
    float const alpha = Math::TWO_PI / float(count);
    Float4 const axis(1.f, 0.f, 0.f, 0.f);
    cornerMinus = bladeRotation(alpha * 0.5f).transformPoint(axis);
    cornerPlus = bladeRotation(-alpha * 0.5f).transformPoint(axis);
    bladeTms.resize(count, false);
    for (int b = 0; b < count; ++b) {
        bladeTms[b] = lens * bladeRotation(float(b) * alpha + data.rotation);
    }
}

LensPoint BokehDof::sampleLens(Lens const&, Vector2 const& lensSample, float const time) const noexcept {
    float const x = float(bladeTms.size()) * lensSample.x;
    int const blade = int(x);
    float const f = x - float(blade);
    float const q = f > 0.f ? Detail::sqrtApprox(f) : 0.f;
    Float4 const p = cornerPlus * Float4(1.f - q) + cornerMinus * Float4(q * lensSample.y);
    return {toPos(bladeTms[blade].evaluate(time).transformPoint(p)), unitWeight()};
}

} // namespace Tessra
