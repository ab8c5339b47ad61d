/*
 * Finds where a ray crosses the border of a solid defined by point values, and derives a normal
 * there. The constructor clamps the description and precomputes the step and stencil offsets on
 * which the march and the normal rely. intersectRay clips the ray to the box, evaluates four
 * points per step through fractal, and narrows the first change between empty and solid.
 * finalizeHit then reads the position and provisional normal that the march left in the record, so
 * it must run after a successful intersectRay.
 */
#include "renderer/scene/geometry/primitives/VolumeFractal.h"

#include "base/common/Exception.h"
#include "base/math/Float4Functions.h"
#include "base/math/MathConstants.h"
#include "renderer/structs/SimdVector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessra {

namespace {

using Math::PI;
using Math::TWO_PI;
constexpr float INF = std::numeric_limits<float>::infinity();

VolumeFractalData withLimits(const VolumeFractalData& description) {
    VolumeFractalData data = description;
    // The constructor divides by both counts, so neither may be 0.
    data.iterations = std::max(data.iterations, 1);
    data.rayMarchingSteps = std::max(data.rayMarchingSteps, 1);
    data.refineSteps = std::clamp(data.refineSteps, 1, VolumeFractal::MAX_REFINE_STEPS);
    // Written so that a step growth that is not a number also gets the limit.
    if (!(data.stepGrowth >= VolumeFractal::MIN_STEP_GROWTH)) {
        data.stepGrowth = VolumeFractal::MIN_STEP_GROWTH;
    }
    if (data.type == VolumeFractalData::Type::TEXMAP && data.texmap == nullptr) {
        data.type = VolumeFractalData::Type::MANDELBULB;
    }
    return data;
}

Float4 squaredLength(const MultiPos<Float4>& p) noexcept {
    return p.x * p.x + p.y * p.y + p.z * p.z;
}

// 1 in every lane that is set in the mask, 0 elsewhere.
Float4 ones(const Float4& mask) noexcept {
    return _mm_and_ps(mask, _mm_set1_ps(1.f));
}

// One iteration of z^8 + c by polynomials in the coordinates.
MultiPos<Float4> bulbPower8(const MultiPos<Float4>& p) noexcept {
    const Float4 x2 = p.x * p.x, y2 = p.y * p.y, z2 = p.z * p.z;
    const Float4 x4 = x2 * x2, y4 = y2 * y2, z4 = z2 * z2;
    const Float4 rho2 = x2 + y2;
    const Float4 rho4 = rho2 * rho2;
    const Float4 rho6 = rho4 * rho2;
    const Float4 rho8 = rho4 * rho4;
    const Float4 c28(28.f), c70(70.f), c7(7.f), c6(6.f), c8(8.f);
    // This factor brings the height into x and y. In the plane z = 0 it is 1, and x and y become
    // the plain complex eighth power of x + iy.
    const Float4 k = Float4(1.f) + (z4 * z4 - c28 * (z4 * z2) * rho2 + c70 * z4 * rho4 - c28 * z2 * rho6) / rho8;
    const Float4 x6 = x4 * x2, y6 = y4 * y2;
    return {
        k * (x4 * x4 - c28 * x6 * y2 + c70 * x4 * y4 - c28 * x2 * y6 + y4 * y4),
        c8 * k * p.x * p.y * (x6 - c7 * x4 * y2 + c7 * x2 * y4 - y6),
        c8 * p.z * sqrt(rho2) * (z2 - rho2) * (z4 - c6 * z2 * rho2 + rho4),
    };
}

// One iteration of z^n + c in spherical coordinates.
MultiPos<Float4> bulbPowerN(const MultiPos<Float4>& p, const Float4& power) noexcept {
    const Float4 r = sqrt(squaredLength(p));
    const Float4 theta = acos(p.z / r);
    const Float4 phi = atan(p.y / p.x);
    const auto [sinTheta, cosTheta] = sincos(power * theta);
    const auto [sinPhi, cosPhi] = sincos(power * phi);
    const Float4 rn = powApprox(r, power);
    return {rn * sinTheta * cosPhi, rn * sinTheta * sinPhi, rn * cosTheta};
}

} // namespace

const BoundingBox<Pos> VolumeFractal::ORIGINAL_BBOX{Pos(-1.1f, -1.1f, -1.1f), Pos(1.1f, 1.1f, 1.1f)};

// The initialisers build on one another in the order in which the header declares the members:
// data first, then stepLength, then the offsets. With 100 marching steps stepLength is 2.2 / 100 =
// 0.022 and the four samples lie 0.0055, 0.011, 0.0165 and 0.022 ahead.
VolumeFractal::VolumeFractal(const VolumeFractalData& description)
    : Primitive(description.materialId, description.primitiveId),
      data(withLimits(description)),
      stepLength(2.2f / float(data.rayMarchingSteps)),
      invIterations(1.f / float(data.iterations)),
      sampleOffsets(Float4(stepLength) * Float4(0.25f, 0.5f, 0.75f, 1.f)),
      gradientOffsets(Float4(data.gradientScale) * (Float4(stepLength) * Float4(-1.f, -0.5f, 0.5f, 1.f))) {}

Float4 VolumeFractal::fractal(const MultiPos<Float4>& points) const {
    switch (data.type) {
    case VolumeFractalData::Type::MANDELBULB:
        return mandelbulb(points);
    case VolumeFractalData::Type::MANDELBOX:
        return mandelbox(points);
    case VolumeFractalData::Type::TEXMAP:
        return texmap(points);
    }
    STOP;
}

// Each lane counts the iterations after which its squared length is below 4. A point that stays
// bounded for 3 of 10 iterations gets the value 0.3.
Float4 VolumeFractal::mandelbulb(const MultiPos<Float4>& c) const noexcept {
    const Float4 power(float(data.powFactor));
    const Float4 escapeRadius2(4.f);
    MultiPos<Float4> z = c;
    Float4 count;
    for (int i = 0; i < data.iterations; ++i) {
        const MultiPos<Float4> next = data.powFactor == 8 ? bulbPower8(z) : bulbPowerN(z, power);
        // Both helpers return only the power; the starting point c is added here.
        z = {next.x + c.x, next.y + c.y, next.z + c.z};
        const Float4 bounded = lessThan(squaredLength(z), escapeRadius2);
        // The loop ends early only when all four lanes are out of bounds; until then the escaped
        // lanes are iterated along with the others.
        if (signMask(bounded) == 0) {
            break;
        }
        count += ones(bounded);
    }
    // A point that never escapes is solid, exactly 1, whatever the rounding of 1 / iterations.
    const Float4 never = _mm_cmpeq_ps(count, Float4(float(data.iterations)));
    return select(never, Float4(1.f), count * invIterations);
}

Float4 VolumeFractal::mandelbox(const MultiPos<Float4>& p) const noexcept {
    const Float4 six(6.f), one(1.f), minusOne(-1.f), two(2.f);
    const Float4 minRadius2(data.r * data.r);
    const Float4 inverseMinRadius2 = one / minRadius2;
    const Float4 factor(data.f), scale(data.s), escape(1000.f);
    // The box of half-width 1.1 is stretched to 6.6, which is the space in which the folds below
    // work.
    const MultiPos<Float4> c{six * p.x, six * p.y, six * p.z};
    MultiPos<Float4> z = c;
    Float4 count;
    for (int i = 0; i < data.iterations; ++i) {
        // Reflects a coordinate beyond -1 or 1 back at that limit: 1.5 becomes 0.5, -3 becomes 1,
        // and 0.4 stays.
        z.x = two * min(max(z.x, minusOne), one) - z.x;
        z.y = two * min(max(z.y, minusOne), one) - z.y;
        z.z = two * min(max(z.z, minusOne), one) - z.z;
        const Float4 q = squaredLength(z);
        // Scales by the squared length q in three zones. With r = 0.5, a q of 0.1 gives 4, a q of
        // 0.5 gives 2 and a q of 3 gives 1.
        const Float4 k = select(lessThan(q, minRadius2), inverseMinRadius2, select(lessThan(q, one), one / q, one));
        z.x = z.x * k * factor * scale + c.x;
        z.y = z.y * k * factor * scale + c.y;
        z.z = z.z * k * factor * scale + c.z;
        const Float4 bounded = lessEqual(squaredLength(z), escape);
        if (signMask(bounded) == 0) {
            break;
        }
        count += ones(bounded);
    }
    // Dividing the full count by itself is exactly 1, so solid points need no special case here,
    // unlike the product with the rounded reciprocal in mandelbulb.
    return count / Float4(float(data.iterations));
}

Float4 VolumeFractal::texmap(const MultiPos<Float4>& p) const {
    float values[4];
    for (int lane = 0; lane < 4; ++lane) {
        // The pointer needs no test: withLimits has already replaced this type when the field was
        // null.
        values[lane] = data.texmap->evaluate(Pos(p.x[lane], p.y[lane], p.z[lane]));
    }
    return Float4(values[0], values[1], values[2], values[3]);
}

bool VolumeFractal::intersect(float, const LimitedRay& ray, const GeometryGroup&, HitGeometry& hit) const {
    return intersectRay(ray, hit);
}

void VolumeFractal::finalize(float, const GeometryGroup&, HitGeometry& hit) const {
    finalizeHit(hit);
}

bool VolumeFractal::intersectRay(const LimitedRay& ray, HitGeometry& hit) const {
    const Float4 origin = toFloat4(ray.origin);
    const Float4 direction = toFloat4(ray.direction);

    // Slab test; an axis whose plane distance is not a number (a ray along a face that it lies on)
    // does not limit the interval.
    const Float4 inverse = Float4(1.f) / direction;
    const Float4 t1 = (toFloat4(ORIGINAL_BBOX.minimum) - origin) * inverse;
    const Float4 t2 = (toFloat4(ORIGINAL_BBOX.maximum) - origin) * inverse;
    const Float4 minusInf(-INF), plusInf(INF);
    const auto nanTo = [](const Float4& value, const Float4& replacement) {
        return select(_mm_cmpunord_ps(value, value), replacement, value);
    };
    // A ray parallel to an axis and outside its slab gets two infinities of the same sign, which
    // leaves the interval empty; inside the slab the signs differ and the axis sets no limit.
    const Float4 nearT = withLane3(min(nanTo(t1, minusInf), nanTo(t2, minusInf)), minusInf);
    const Float4 farT = withLane3(max(nanTo(t1, plusInf), nanTo(t2, plusInf)), plusInf);
    const float tEnter = std::max({nearT[0], nearT[1], nearT[2]});
    const float tExit = std::min({farT[0], farT[1], farT[2]});
    if (!(tExit >= tEnter)) {
        return false;
    }
    const float tStart = std::max(ray.tNear + ray.bias, tEnter);
    const float tEnd = std::min(tExit, ray.tFar);

    float v0 = 0.f;
    if (ORIGINAL_BBOX.contains(ray.origin)) {
        const MultiPos<Float4> atOrigin{Float4(ray.origin.x), Float4(ray.origin.y), Float4(ray.origin.z)};
        v0 = fractal(atOrigin)[0];
    }
    // The side on which the ray starts decides what counts as a crossing. From empty space, or
    // from outside the box where v0 stays 0, the march seeks the first solid sample; from inside
    // the solid it seeks the first empty one.
    const bool referenceEmpty = v0 < 1.f;
    if (!(tEnd > tStart)) {
        return false;
    }

    const Float4 dx(ray.direction.x), dy(ray.direction.y), dz(ray.direction.z);
    const Float4 ox(ray.origin.x), oy(ray.origin.y), oz(ray.origin.z);
    const float growth = data.stepGrowth - 1.f;
    // A step can overshoot tEnd, so the far limit is tested once more here, after the record is
    // written. The reversed direction serves as the normal if finalizeHit finds no usable
    // gradient.
    const auto accept = [&](const float distance) {
        hit.setDistance(distance);
        hit.setPositionXyz(origin + Float4(distance) * direction);
        hit.setShadingNormalXyz(-direction);
        return distance < ray.tFar;
    };
    float t = tStart;
    float scale = 1.f;
    float multiplier = 1.f;
    int level = 0;
    do {
        const Float4 times = Float4(t) + Float4(multiplier * scale) * sampleOffsets;
        const Float4 values = fractal({ox + times * dx, oy + times * dy, oz + times * dz});
        const int empty = signMask(lessThan(values, Float4(1.f)));
        const int crossing = referenceEmpty ? (~empty & 0xf) : empty;
        if (crossing == 0) {
            if (times[3] > t) {
                // The step grows while the value stays near the value at the origin.
                const float closeness = std::clamp(1.f - std::abs(v0 - values[3]), 0.f, 1.f);
                // With a step growth of 3, v0 = 0 and a last value of 0.25, closeness is 0.75 and
                // the next step is 1 + 2 * 0.75 = 2.5 times as long. The lower limit on the growth
                // keeps this factor above 0, so t cannot run backwards.
                multiplier = 1.f + growth * closeness;
                t = times[3];
            } else if (level > 0) {
                // The refined step fell below the resolution of the distances: t is as close to the
                // surface as they can tell.
                return accept(t);
            } else {
                // A base step below the resolution of the distances: go on by the smallest step.
                t = std::nextafter(t, INF);
            }
            // In a do loop this jumps to the condition, so the end of the interval is still
            // checked.
            continue;
        }
        const int first = __builtin_ctz(unsigned(crossing));
        // Moves t to the last sample before the crossing. If the very first sample crosses, t
        // itself is already that point.
        if (first > 0) {
            t = times[first - 1];
        }
        if (++level == data.refineSteps) {
            return accept(t);
        }
        // One quarter of the step spans the gap between two samples: 0.022 shrinks to 0.0055,
        // sampled every 0.001375. A gap left by a lengthened step is wider, and the march crosses
        // it in several of these smaller steps.
        scale *= 0.25f;
        multiplier = 1.f;
    } while (tEnd > t);
    return false;
}

void VolumeFractal::finalizeHit(HitGeometry& hit) const {
    const Float4 p = hit.positionWord();
    const Float4 px = broadcast(p, 0), py = broadcast(p, 1), pz = broadcast(p, 2);
    const Float4 one(1.f);
    Float4 sumX, sumY, sumZ;
    for (int i = 0; i < 4; ++i) {
        const Float4 offsetX = broadcast(gradientOffsets, i);
        for (int j = 0; j < 4; ++j) {
            const Float4 offsetY = broadcast(gradientOffsets, j);
            // Sixteen calls with four z offsets each cover the 64 stencil points. The offsets
            // cancel in pairs, so subtracting 1 leaves the sums unchanged in exact arithmetic
            // while solid points add nothing.
            const Float4 excess = fractal({px + offsetX, py + offsetY, pz + gradientOffsets}) - one;
            sumX += offsetX * excess;
            sumY += offsetY * excess;
            sumZ += gradientOffsets * excess;
        }
    }
    const auto laneSum = [](const Float4& v) { return ((v[0] + v[1]) + v[2]) + v[3]; };
    const Float4 gradient = Float4(0.25f) * Float4(laneSum(sumX), laneSum(sumY), laneSum(sumZ), 0.f);
    const float magnitude = sqrt(dot3(gradient, gradient))[0];
    Dir normal = hit.shadingNormal();
    if (magnitude > 0.00001f) {
        // Values rise towards the solid, so the negated gradient points out of it.
        normal = toDir(-gradient / Float4(magnitude));
    }
    hit.setShadingNormal(normal);
    hit.setGeometryNormal(normal);
    // The angle from the z axis gives U from 0 to 0.5, and the angle around it gives V from 0 to
    // 2. The normal (0, 1, 0) yields 0.25 and 0.5.
    hit.setLocalU(std::acos(std::clamp(normal.z, -1.f, 1.f)) / TWO_PI);
    hit.setLocalV((PI - std::atan2(normal.y, normal.x)) / PI);
    hit.mapCoordBase[0] = -1;
}

Optional<StaticArray<Float4, 2>> VolumeFractalData::intersect(float, Ray const& ray) const {
    // Building the primitive anew applies the constructor's limits here too, so the description
    // may hold raw values.
    const VolumeFractal fractal(*this);
    HitGeometry hit;
    if (!fractal.intersectRay(LimitedRay(ray, 0.f, INF, 0.f), hit)) {
        return {};
    }
    fractal.finalizeHit(hit);
    return StaticArray<Float4, 2>(hit.positionWord(), hit.shadingNormalWord());
}

} // namespace Tessra
