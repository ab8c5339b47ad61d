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
class BokehDof : public ShapedAperture<BokehDof> {
public:
    // The per-blade transforms: the lens transform with the blade's rotation applied first.
    void build(CameraData const& data, Lens const& lens);

    LensPoint sampleLens(Lens const&, Vector2 const& lensSample, float time) const noexcept;

private:
    Array<AnimatedType<AffineTm>> bladeTms;
    // The far corners of the unrotated blade triangle, at -alpha/2 and +alpha/2 on the unit circle.
    Float4 cornerMinus;
    Float4 cornerPlus;
};

// Every key (or the static value) of the animated transform multiplied on the right by m, so that m
// applies first.
AnimatedType<AffineTm> operator*(AnimatedType<AffineTm> const& animated, AffineTm const& m);

} // namespace Tessra
