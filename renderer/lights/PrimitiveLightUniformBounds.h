/*
 * Answers the coarse questions about a uniform primitive light: roughly how much it gives a
 * receiver, which boxes hold its positions, normals and IES centres, and which plane has its
 * emission on one side only. For the boxes and the plane, a time of 0 or more asks for that
 * moment, while a negative time goes through the stored snapshots of the animated values.
 * Primitive kind and profile are told apart at compile time, so each class keeps just its own
 * branches. The methods only read the copies that the light holds.
 */
#pragma once

// radianceEstimate, radianceBound, the boxes and the culling plane of the uniform primitive lights;
// included by the file that instantiates them.

#include "base/common/Exception.h"
#include "renderer/lights/PrimitiveLightUniform.h"

#include <type_traits>

namespace Tessra {

namespace Detail {

// The processor's approximate reciprocal square root of a non-negative value.
inline float approxRsqrt(float const value) noexcept {
    // An input of 0 gives infinity, so radianceEstimate floors or tests the squared length before
    // it calls this. The relative error stays below about 0.04 percent, which is enough for an
    // estimate.
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(value)));
}

inline float approxReciprocal(float const value) noexcept {
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(value)));
}

// Every snapshot of an animated value (the static value when it has none), in order.
template <typename T, typename F>
void forEachSnapshot(AnimatedType<T> const& value, F&& visit) {
    if (value.isStatic()) {
        // A static value is visited once with index 0, so callers need no separate case for it.
        visit(value.staticValue(), 0);
        return;
    }
    for (int i = 0; i < value.sampleCount(); ++i) {
        visit(value.sample(i), i);
    }
}

// Snapshot i of an animated value, or its static value when it has no snapshots.
template <typename T>
T const& snapshotOrStatic(AnimatedType<T> const& value, int const i) noexcept {
    // The index is clamped to the last snapshot: index 5 of a track with three snapshots gives
    // sample 2.
    return value.isStatic() ? value.staticValue() : value.sample(std::min(i, value.sampleCount() - 1));
}

inline BoundingBox<Pos> pointBox(Pos const& point) noexcept {
    return {point, point};
}

// The normal box that stands for every direction: corners on the cube diagonals.
inline BoundingBox<Pos> allDirectionsBox() noexcept {
    // 1 / sqrt(3), which makes both corners unit vectors.
    constexpr float D = 0.57735026f;
    return {Pos(-D, -D, -D), Pos(D, D, D)};
}

} // namespace Detail

// Treats the emitter as a single point at its centroid and multiplies a cosine term at the light,
// the receiver's cosine, the mean emission and the area, divided by the squared distance.
// Visibility, the IES centre and the values of an IES profile do not enter, so the result is a
// relative weight and not an upper bound.
template <typename P, typename S>
float PrimitiveLightUniform<P, S>::radianceEstimate(float const time, Pos const position, Dir const normal) const {
    Dir const v = centroid - position;
    // A receiver at the centroid gets a zero direction and the floored r^2 below.
    float const inverseDistance = Detail::approxRsqrt(std::max(dot(v, v), 1e-30f));
    float const r = Detail::approxReciprocal(inverseDistance);
    Dir const w = v * inverseDistance;
    // The floor of 0.2 keeps a receiver that faces away from the centroid from dropping to zero,
    // since other parts of the emitter may still be in front of it.
    float const receiverTerm = std::max(0.2f, dot(normal, w));

    Dir m;
    float area;
    if constexpr (PrimitiveKind<P>::IS_SPHERE) {
        Dir const outward = position - primitive.center.evaluate(0.5f);
        float const length2 = dot(outward, outward);
        // The centroid is the sphere's centre at time 0.5, so m points against w and the light's
        // cosine comes out close to 1 for a receiver anywhere but at that centre.
        m = length2 > 0.f ? outward * Detail::approxRsqrt(length2) : Dir();
        float const radius = primitive.radius.evaluate(time);
        area = LightMath::FOUR_PI * radius * radius;
    } else if constexpr (PrimitiveKind<P>::IS_ANIMATED) {
        // The normal is taken at time 0.5 to match the centroid, while the area follows the
        // requested time.
        m = primitive.normal.evaluate(0.5f);
        area = primitive.area.evaluate(time);
    } else {
        m = primitive.normal;
        area = primitive.area;
    }
    float const lightCosine = -dot(w, m);

    float directional;
    if constexpr (std::is_same_v<S, PowerCosSampler>) {
        float const c = sampler.twoSided ? std::fabs(lightCosine) : lightCosine;
        if (!(c > 0.f)) {
            return 0.f;
        }
        // Repeated squaring stands in for a power function and reaches the largest power of two
        // below the exponent. An exponent of 10 gives c^8 after three squarings, one of 2 or less
        // leaves c as it is, and the cap of 70 ends at c^64.
        float const exponent = std::min(sampler.exponent, 70.f);
        directional = c;
        for (float k = 2.f; exponent > k; k *= 2.f) {
            directional *= directional;
        }
    } else {
        bool bothSides = sampler.twoSided;
        if constexpr (std::is_same_v<S, GonioSampler>) {
            // An IES profile without a culling plane may emit to both sides, so its cosine must
            // not be cut off at 0.
            bothSides = bothSides || !sampler.hasCullingPlane();
        }
        directional = bothSides ? std::fabs(lightCosine) : std::max(0.f, lightCosine);
    }
    // With both cosines 1, a mean emission of 6, an area of 2 and a distance of 2, this gives 6 *
    // 2 / 4 = 3. The floor of 1e-6 acts at distances below 0.001.
    return directional * receiverTerm * LightMath::average(emission) * area / std::max(1e-6f, r * r);
}

template <typename P, typename S>
float PrimitiveLightUniform<P, S>::radianceBound(float, Pos, Dir, ShadingPtType) const {
    STOP;
}

template <typename P, typename S>
BoundingBox<Pos> PrimitiveLightUniform<P, S>::getBoundingBox(float const time, BBoxType) const {
    if constexpr (std::is_same_v<P, TransformedTriangle>) {
        return geometry(time).bounds();
    } else if (time >= 0.f) {
        return geometry(time).bounds();
    } else if constexpr (PrimitiveKind<P>::IS_SPHERE) {
        BoundingBox<Pos> box = BoundingBox<Pos>::empty();
        Detail::forEachSnapshot(primitive.center, [&](Pos const& center, int const i) {
            box.add(SphereGeometry{center, Detail::snapshotOrStatic(primitive.radius, i)}.bounds());
        });
        return box;
    } else {
        BoundingBox<Pos> box = BoundingBox<Pos>::empty();
        Detail::forEachSnapshot(primitive.corners, [&](TriangleCorners const& corners, int) {
            box.add(corners.p0);
            box.add(corners.p0 + corners.edge1);
            box.add(corners.p0 + corners.edge2);
        });
        return box;
    }
}

// For the Emission type an IES profile answers with its mean direction turned into world space,
// because its frame and not the surface sets where it emits. Other cases use the geometric normal
// together with the vertex normals, or the box for all directions when the primitive is a sphere.
template <typename P, typename S>
BoundingBox<Pos> PrimitiveLightUniform<P, S>::getNormalBoundingBox(float const time, BBoxType const type) const {
    if constexpr (std::is_same_v<S, GonioSampler>) {
        if (type == Emission) {
            Dir const mean = sampler.meanDirection;
            if (time >= 0.f) {
                return Detail::pointBox(toPos(GonioSampler::toWorld(sampler.iesFrame.evaluate(time), mean)));
            }
            BoundingBox<Pos> box = BoundingBox<Pos>::empty();
            Detail::forEachSnapshot(sampler.iesFrame, [&](Matrix33 const& frame, int) {
                box.add(toPos(GonioSampler::toWorld(frame, mean)));
            });
            return box;
        }
    }
    if constexpr (PrimitiveKind<P>::IS_SPHERE) {
        return Detail::allDirectionsBox();
    } else if constexpr (std::is_same_v<P, TransformedTriangle>) {
        BoundingBox<Pos> box = Detail::pointBox(toPos(primitive.normal));
        for (Dir const& vertex : primitive.vertexNormal) {
            box.add(toPos(vertex));
        }
        return box;
    } else {
        BoundingBox<Pos> box = BoundingBox<Pos>::empty();
        if (time >= 0.f) {
            TriangleGeometry const shape = geometry(time);
            box.add(toPos(shape.normal));
            for (Dir const& vertex : shape.vertexNormal) {
                box.add(toPos(vertex));
            }
            return box;
        }
        auto const& normals = primitive.vertexNormal;
        Detail::forEachSnapshot(normals[0], [&](Dir const& first, int const i) {
            box.add(toPos(first));
            box.add(toPos(Detail::snapshotOrStatic(normals[1], i)));
            box.add(toPos(Detail::snapshotOrStatic(normals[2], i)));
        });
        Detail::forEachSnapshot(primitive.normal, [&](Dir const& normal, int) { box.add(toPos(normal)); });
        return box;
    }
}

namespace Detail {

// The rearmost point of the emitter's shape along n, so that every lit receiver stays in front.
template <typename Shape>
Pos rearmostAlong(Dir const& n, Shape const& shape) {
    if constexpr (std::is_same_v<Shape, SphereGeometry>) {
        return shape.center - shape.radius * n;
    } else {
        Pos q = shape.p0;
        // With corners at heights 0, -2 and 1 along n, the second replaces the first and the third
        // is rejected, so the lowest one remains.
        for (Pos const candidate : {shape.p0 + shape.e1, shape.p0 + shape.e2}) {
            if (dot(n, candidate - q) < 0.f) {
                q = candidate;
            }
        }
        return q;
    }
}

} // namespace Detail

// Point and normal have meaning only when the result is true; a false result may leave them partly
// written.
template <typename P, typename S>
bool PrimitiveLightUniform<P, S>::getCullingPlane(float const time, Pos& point, Dir& normal) const {
    if (sampler.twoSided) {
        return false;
    }
    if constexpr (std::is_same_v<S, GonioSampler>) {
        if (!sampler.hasCullingPlane()) {
            return false;
        }
        Dir const local = sampler.cullingNormal;
        BoundingBox<Pos> box = BoundingBox<Pos>::empty();
        if (time >= 0.f) {
            box.add(toPos(GonioSampler::toWorld(sampler.iesFrame.evaluate(time), local)));
        } else {
            Detail::forEachSnapshot(sampler.iesFrame, [&](Matrix33 const& frame, int) {
                box.add(toPos(GonioSampler::toWorld(frame, local)));
            });
        }
        Dir const extent = box.maximum - box.minimum;
        // A frame that turns during the interval spreads the box and leaves no single normal to
        // cull with. The negated comparison also rejects a NaN extent.
        if (!(std::max({extent.x, extent.y, extent.z}) < 1e-6f)) {
            return false;
        }
        Dir const n = toDir(box.minimum);
        auto const rearmost = [&n](auto const& shape) { return Detail::rearmostAlong(n, shape); };
        if constexpr (std::is_same_v<P, TransformedTriangle>) {
            point = rearmost(geometry(time));
        } else if (time >= 0.f) {
            point = rearmost(geometry(time));
        } else {
            // The flag makes the first candidate count unconditionally, because point still holds
            // whatever the caller passed in.
            bool first = true;
            auto const consider = [&](Pos const& candidate) {
                if (first || dot(n, candidate - point) < 0.f) {
                    point = candidate;
                }
                first = false;
            };
            if constexpr (PrimitiveKind<P>::IS_SPHERE) {
                Detail::forEachSnapshot(primitive.center, [&](Pos const& center, int const i) {
                    consider(rearmost(SphereGeometry{center, Detail::snapshotOrStatic(primitive.radius, i)}));
                });
            } else {
                Detail::forEachSnapshot(primitive.corners, [&](TriangleCorners const& corners, int) {
                    consider(rearmost(TriangleGeometry{corners.p0, corners.edge1, corners.edge2, {}, 0.f, {}}));
                });
            }
        }
        normal = n;
        return true;
    } else if constexpr (PrimitiveKind<P>::IS_SPHERE) {
        // A sphere has surface facing every way, so no single plane bounds its emission.
        return false;
    } else if constexpr (std::is_same_v<P, TransformedTriangle>) {
        point = primitive.p0;
        normal = primitive.normal;
        return true;
    } else {
        if (time >= 0.f) {
            TriangleCorners const corners = primitive.corners.evaluate(time);
            point = corners.p0;
            // Recomputed from the edges because the interpolated normal of a moving triangle is
            // not renormalised.
            normal = normalize(cross(corners.edge1, corners.edge2));
            return true;
        }
        bool steady = true;
        bool first = true;
        Detail::forEachSnapshot(primitive.corners, [&](TriangleCorners const& corners, int) {
            Dir const n = normalize(cross(corners.edge1, corners.edge2));
            if (first) {
                point = corners.p0;
                normal = n;
                first = false;
            } else if (dot(n, normal) < 0.9999f) {
                steady = false;
            }
        });
        return steady;
    }
}

// The box is filled whether or not useIesCenter is set, so callers ask usesIesCenter whether it
// matters.
template <typename P, typename S>
BoundingBox<Pos> PrimitiveLightUniform<P, S>::getIesCenterBoundingBox(float const time) const {
    if (time >= 0.f) {
        return Detail::pointBox(iesCenter.evaluate(time));
    }
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    Detail::forEachSnapshot(iesCenter, [&](Pos const& center, int) { box.add(center); });
    return box;
}

} // namespace Tessra
