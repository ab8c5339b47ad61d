#pragma once

#include "base/common/Array.h"
#include "base/math/AffineTm.h"
#include "base/math/Float4.h"
#include "base/math/Vector2.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/cameras/CircleDof.h"
#include "renderer/cameras/LensPoint.h"
#include "renderer/structs/AnimatedType.h"

namespace Tessra {

// The thin lens whose aperture is the regular polygon of `blades` straight blades, inscribed in the
// circular aperture of CircleDof. Each blade owns one isosceles triangle of the polygon, with its apex
// at the lens centre; lens points are uniform over the polygon.
//
// Up to MAX_TABLED_BLADES blades, each blade keeps the lens transform with its rotation folded in,
// so that a lens point costs no trigonometry. A polygon of more blades keeps nothing per blade: a
// lens point finds its blade's angle itself, so that neither the memory nor the construction of
// the camera grows with the count, which the description does not bound.
class BokehDof : public ShapedAperture<BokehDof> {
public:
    // The most blades that get a transform each: more than any lens has.
    static constexpr int MAX_TABLED_BLADES = 256;

    // The per-blade transforms (the lens transform with the blade's rotation applied first), or for
    // more blades the polygon's angles.
    void build(CameraData const& data, Lens const& lens);

    LensPoint sampleLens(Lens const& lens, Vector2 const& lensSample, float time) const noexcept;

private:
    // The lens-plane point of a lens sample on a polygon of more than MAX_TABLED_BLADES blades.
    Vector2 untabledPoint(Vector2 const& lensSample) const noexcept;

    // Empty for more than MAX_TABLED_BLADES blades.
    Array<AnimatedType<AffineTm>> bladeTms;
    // The far corners of the unrotated blade triangle, at -alpha/2 and +alpha/2 on the unit circle.
    Float4 cornerMinus;
    Float4 cornerPlus;
    // The polygon without tables: its blade count, the rotation, the angle of one blade, the tangent
    // of half that angle and the distance of the edges from the centre.
    int mBlades = 0;
    double mRotation = 0.0;
    double mBladeAngle = 0.0;
    double mHalfAngleTangent = 0.0;
    double mApothem = 0.0;
};

// Every key (or the static value) of the animated transform multiplied on the right by m, so that m
// applies first.
AnimatedType<AffineTm> operator*(AnimatedType<AffineTm> const& animated, AffineTm const& m);

} // namespace Tessra
