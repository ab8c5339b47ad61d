/*
 * Builds a uniform primitive light and samples it towards receivers by choosing points uniformly
 * over its area. The constructor derives the centroid and the shading-normal flag once, and
 * getSamples reads that flag to decide whether normals need bending. emittedTo answers for a point
 * chosen elsewhere, getSamples for points it chooses itself; both evaluate the profile towards the
 * receiver and get their density from areaDensity, so that the two can be weighed against each
 * other.
 */
#pragma once

// Construction, flux, centroid, emittedTo and getSamples of the uniform primitive lights; included
// by the file that instantiates them.

#include "renderer/lights/PrimitiveLightUniform.h"
#include "renderer/lights/ShadingNormalBend.h"

#include <typeinfo>

namespace Tessra {

namespace Detail {

// The sum of the absolute differences of the three components exceeds 1e-6.
inline bool normalsDiffer(Dir const& a, Dir const& b) noexcept {
    return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) > 1e-6f;
}

} // namespace Detail

template <typename P, typename S>
PrimitiveLightUniform<P, S>::PrimitiveLightUniform(Abstract::TransformedPrimitive const* const transformed,
                                                   S const& profile, WideRGB const emission,
                                                   AnimatedType<Pos> const& iesCenter, bool const useIesCenter)
    : primitive(castPrimitive(transformed)),
      sampler(profile),
      emission(emission),
      iesCenter(iesCenter),
      useIesCenter(useIesCenter) {
    // Both calls read the primitive, so they have to stay in the body, after the initialisers. The
    // qualified name fixes the call to this class's version, since an override in a derived class
    // could not run during construction.
    centroid = PrimitiveLightUniform::getCentroid();
    hasShadingNormals = computeHasShadingNormals();
}

template <typename P, typename S>
P const& PrimitiveLightUniform<P, S>::castPrimitive(Abstract::TransformedPrimitive const* const transformed) {
    // A reference cast throws std::bad_cast on a wrong type, but dereferencing a null pointer
    // would be undefined behaviour, so null is turned into the same exception first.
    if (!transformed) {
        throw std::bad_cast();
    }
    return dynamic_cast<P const&>(*transformed);
}

template <typename P, typename S>
bool PrimitiveLightUniform<P, S>::computeHasShadingNormals() const noexcept {
    if constexpr (PrimitiveKind<P>::IS_SPHERE) {
        return false;
    } else if constexpr (PrimitiveKind<P>::IS_ANIMATED) {
        // Normals sampled differently from the geometric normal count as different; otherwise the
        // samples are compared index by index, all but the last.
        auto const intervals = [](AnimatedType<Dir> const& value) {
            return value.isStatic() ? 0 : value.sampleCount() - 1;
        };
        int const m = intervals(primitive.normal);
        for (AnimatedType<Dir> const& vertex : primitive.vertexNormal) {
            // Once the counts agree, one index k is in range for the vertex normals and the
            // geometric normal alike.
            if (intervals(vertex) != m) {
                return true;
            }
        }
        for (int k = 0; k < m; ++k) {
            for (AnimatedType<Dir> const& vertex : primitive.vertexNormal) {
                if (Detail::normalsDiffer(vertex.sample(k), primitive.normal.sample(k))) {
                    return true;
                }
            }
        }
        return false;
    } else {
        for (Dir const& vertex : primitive.vertexNormal) {
            if (Detail::normalsDiffer(vertex, primitive.normal)) {
                return true;
            }
        }
        return false;
    }
}

// Average emission times the area at time 0.5, so a moving primitive is judged by that one moment.
// An average of 2 over an area of 3 gives 6; the direction profile does not enter.
template <typename P, typename S>
float PrimitiveLightUniform<P, S>::getSceneFlux() const {
    auto const shape = geometry(0.5f);
    if constexpr (PrimitiveKind<P>::IS_SPHERE) {
        return LightMath::average(emission) * shape.area();
    } else {
        return LightMath::average(emission) * shape.area;
    }
}

template <typename P, typename S>
Pos PrimitiveLightUniform<P, S>::getCentroid() const {
    auto const shape = geometry(0.5f);
    if constexpr (PrimitiveKind<P>::IS_SPHERE) {
        return shape.center;
    } else {
        return shape.centroid();
    }
}

template <typename P, typename S>
ColorPdf PrimitiveLightUniform<P, S>::emittedTo(float const time, Pos const point, Dir const normal,
                                                Pos const receiver) const {
    ColorPdf result;
    ProfileValue const value = profileTowards(time, point, normal, receiver);
    // Written as a negated comparison so that a density that is not a number also ends here, with
    // the default result.
    if (!(value.density > 0.f)) {
        return result;
    }
    auto const shape = geometry(time);
    result.color = emission * value.factor;
    if constexpr (PrimitiveKind<P>::IS_SPHERE) {
        result.pdf = areaDensity(point, receiver, normalize(point - shape.center), shape.area());
    } else if constexpr (PrimitiveKind<P>::IS_ANIMATED) {
        // The density uses the geometric normal, not the shading normal passed in for the profile.
        // The animated shape's normal is brought to unit length first.
        result.pdf = areaDensity(point, receiver, normalize(shape.normal), shape.area);
    } else {
        result.pdf = areaDensity(point, receiver, shape.normal, shape.area);
    }
    return result;
}

// Returns how many samples were stored, which can be fewer than count. Stored samples are packed:
// if the second of four candidates is rejected, candidates 0, 2 and 3 fill slots 0, 1 and 2 and
// the result is 3.
template <typename P, typename S>
int PrimitiveLightUniform<P, S>::getSamples(LightContext const& context, int const count) const {
    float const time = context.time;
    Pos const& q = context.position;
    auto const shape = geometry(time);
    float area;
    if constexpr (PrimitiveKind<P>::IS_SPHERE) {
        area = shape.area();
    } else {
        area = shape.area;
    }
    int written = 0;
    for (int j = 0; j < count; ++j) {
        EmitterPoint const point = shape.pointAt(context.randoms[j]);
        // The position goes into the next free slot before the tests. A rejected candidate leaves
        // written unchanged, so the next one overwrites it, and slots from the returned count on
        // hold nothing usable.
        context.outPositions[written] = point.position;
        if (outsideFrontSide(context, point.position - q)) {
            continue;
        }
        Dir n = point.shadingNormal;
        if constexpr (!PrimitiveKind<P>::IS_SPHERE) {
            if (hasShadingNormals) {
                n = bendShadingNormal(context, point.position, q, n, point.geometricNormal);
            }
        }
        ProfileValue const value = profileTowards(time, point.position, n, q);
        if (!(value.density > 0.f)) {
            continue;
        }
        float const pdf = areaDensity(point.position, q, point.geometricNormal, area);
        // The first test rejects zero, negative and not-a-number densities, the second infinity,
        // so a stored density is finite and positive.
        if (!(pdf > 0.f) || !std::isfinite(pdf)) {
            continue;
        }
        storeSample(context, written++, value.factor, pdf);
    }
    return written;
}

} // namespace Tessra
