#include "renderer/cameras/BokehDof.h"

#include "base/math/Float4Functions.h"
#include "base/math/MathConstants.h"
#include "renderer/cameras/CameraMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
    if (count > MAX_TABLED_BLADES) {
        mBlades = count;
        mRotation = double(data.rotation);
        mBladeAngle = 2.0 * std::numbers::pi / double(count);
        mHalfAngleTangent = std::tan(0.5 * mBladeAngle);
        mApothem = std::cos(0.5 * mBladeAngle);
        return;
    }
    float const alpha = Math::TWO_PI / float(count);
    Float4 const axis(1.f, 0.f, 0.f, 0.f);
    cornerMinus = bladeRotation(alpha * 0.5f).transformPoint(axis);
    cornerPlus = bladeRotation(-alpha * 0.5f).transformPoint(axis);
    bladeTms.resize(count, false);
    for (int b = 0; b < count; ++b) {
        bladeTms[b] = lens * bladeRotation(float(b) * alpha + data.rotation);
    }
}

LensPoint BokehDof::sampleLens(Lens const& lens, Vector2 const& lensSample, float const time) const noexcept {
    if (bladeTms.empty()) {
        Vector2 const p = untabledPoint(lensSample);
        return {lensPlanePoint(lens.evaluate(time), p.x, p.y), unitWeight()};
    }
    float const x = float(bladeTms.size()) * lensSample.x;
    int const blade = int(x);
    float const f = x - float(blade);
    float const q = f > 0.f ? Detail::sqrtApprox(f) : 0.f;
    Float4 const p = cornerPlus * Float4(1.f - q) + cornerMinus * Float4(q * lensSample.y);
    return {toPos(bladeTms[blade].evaluate(time).transformPoint(p)), unitWeight()};
}

// The first number of the sample picks the blade and the angle within its triangle, the second the
// distance from the centre, both in proportion to area; in double precision, so that a blade among
// millions still gets its angle and the place within it to the float's precision.
Vector2 BokehDof::untabledPoint(Vector2 const& lensSample) const noexcept {
    // 1. The blade, each with probability 1/N, and the place v across it in [0, 1).
    double const x = double(mBlades) * double(lensSample.x);
    int const blade = std::min(int(x), mBlades - 1);
    double const v = x - double(blade);
    // 2. The angle from the blade's centre line: seen from the apex the far edge is crossed at a
    //    tangent that runs evenly over it, so the angle takes each part of the triangle as often as
    //    its area.
    double const tangent = (2.0 * v - 1.0) * mHalfAngleTangent;
    // 3. The distance: the far edge's (the apothem over the cosine of the angle) times the square
    //    root of the second number, uniform over the area.
    double const distance = mApothem * std::sqrt(1.0 + tangent * tangent) * std::sqrt(double(lensSample.y));
    // 4. The blade's centre line lies at -(b alpha + rotation), as the tabled blades are turned.
    double const angle = std::atan(tangent) - (double(blade) * mBladeAngle + mRotation);
    return Vector2(float(distance * std::cos(angle)), float(distance * std::sin(angle)));
}

} // namespace Tessra
