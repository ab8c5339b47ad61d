/*
 * Treats the sphere as a fixed unit sphere in group space, so area and box are constants and the
 * ray test needs no stored data. intersect leaves the outward normal in the hit, and finalize
 * derives everything else from it. Position and size enter in createTransformedCopy, which reads
 * them from the instance's matrices.
 */
#include "renderer/scene/geometry/primitives/Sphere.h"

#include "base/math/MathConstants.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/SphereIntersection.h"
#include "renderer/scene/geometry/primitives/TransformedSphere.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

using Math::PI;
using Math::TWO_PI;

// The translation sits in lane 3 of each row, and it is where the transform takes the origin, the
// sphere's centre.
Pos centerOf(const AffineTm& tm) noexcept {
    return {tm[0][3], tm[1][3], tm[2][3]};
}

// The mean length of the rows of the linear part: exact for a rotation with uniform scale.
float radiusOf(const AffineTm& tm) noexcept {
    float sum = 0.f;
    for (int row = 0; row < 3; ++row) {
        // Lane 3 holds the translation and must not count towards the length. A pure scale of 1, 2
        // and 3 along the axes gives radius 2.
        const Float4 linear = clearLane3(tm[row]);
        sum += sqrt(dot3(linear, linear))[0];
    }
    return sum * 0.33333334f;
}

} // namespace

Sphere::Sphere(const SphereData& data) : Primitive(data.materialId, data.primitiveId) {}

float Sphere::getArea(const IGeometryGroup*, float) const {
    return Math::FOUR_PI;
}

BoundingBox<Pos> Sphere::getBBox(const GeometryGroup&, float, float) const {
    return {Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f)};
}

bool Sphere::intersect(float, const LimitedRay& ray, const GeometryGroup&, HitGeometry& hit) const {
    return Detail::intersectUnitSphere(ray, hit);
}

void Sphere::finalize(float, const GeometryGroup&, HitGeometry& hit) const {
    const Dir normal = hit.geometryNormal();
    hit.setShadingNormal(normal);
    // The clamp keeps acos from returning NaN when rounding leaves z just outside [-1, 1]. Normal
    // (0, 1, 0) gives localU 0.5 and localV (pi - pi/2) / (2 pi) = 0.25; localV jumps between 0
    // and 1 at the -x side.
    hit.setLocalU(std::acos(std::clamp(normal.z, -1.f, 1.f)) / PI);
    hit.setLocalV((PI - std::atan2(normal.y, normal.x)) / TWO_PI);
    hit.mapCoordBase[0] = -1;
}

AutoPtr<Abstract::TransformedPrimitive> Sphere::createTransformedCopy(const GeometryGroup&,
                                                              const SceneInstance& instance) const {
    const AnimatedType<AffineTm>& objectToWorld = instance.objectToWorld;
    const int count = objectToWorld.sampleCount();
    if (count < 2) {
        const AffineTm tm = objectToWorld.evaluate(0.f);
        return makeAutoPtr<TransformedSphere>(AnimatedType<Pos>(centerOf(tm)), AnimatedType<float>(radiusOf(tm)));
    }
    // Centre and radius take one entry per transform sample, so their counts agree.
    AnimatedType<Pos> center;
    AnimatedType<float> radius;
    center.samples().resize(count, false);
    radius.samples().resize(count, false);
    for (int k = 0; k < count; ++k) {
        center.sample(k) = centerOf(objectToWorld.sample(k));
        radius.sample(k) = radiusOf(objectToWorld.sample(k));
    }
    return makeAutoPtr<TransformedSphere>(center, radius);
}

} // namespace Tessra
