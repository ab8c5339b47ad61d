/*
 * Condenses a set of lights into one LightGroup and computes what that group can contribute at a
 * shading point. The constructor for several lights makes one pass over the members to gather
 * boxes, flux, running shares and a common culling plane. bound() then works from these aggregates
 * alone, so its cost does not grow with the group, while a group of one light asks the light
 * itself. The running shares stay undivided until normalizeCdf() runs, so that call must come
 * before a search that expects them to end at 1.
 */
#include "renderer/directLighting/GroupDirectSolverNew.h"

#include "base/io/DirectionDistribution.h"
#include "base/math/Float4Functions.h"
#include "renderer/directLighting/ClusterBoundTerms.h"
#include "renderer/directLighting/lightCuts/LightTreeNode.h"
#include "renderer/lights/EmissionExponent.h"
#include "renderer/scene/materialModel/Material.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace Tessra {

namespace {

// Fluxes within this relative distance of the first light's make a group uniform.
constexpr float EQUAL_FLUX_TOLERANCE = 0.02f;
// A light's position box is widened by this much on each side.
constexpr float BOX_MARGIN = 1e-6f;

using namespace ClusterBound;

// The hardware estimate has a relative error of up to 1.5 * 2^-12 and gives infinity for 0, so
// bound() clamps the argument from below.
float rcpApprox(float const x) noexcept {
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
}

// Also an estimate that is infinite at 0; callers rule out a zero argument first.
float rsqrtApprox(float const x) noexcept {
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
}

float power(float const base, float const exponent) noexcept {
    return powApprox(Float4(base), Float4(exponent))[0];
}

Dir absolute(Dir const& d) noexcept {
    return Dir(std::fabs(d.x), std::fabs(d.y), std::fabs(d.z));
}

// An upper bound of the cosine between `axis` and the directions from the origin of `toCenter` to
// the points of the box around its end with the half extent; 0 when the whole box lies behind the
// plane through that origin with normal `axis`.
float boxCosineBound(Dir const& axis, Dir const& toCenter, Dir const& halfSize) noexcept {
    float const along = dot(axis, toCenter);
    // Adding the box's extent along the axis gives its foremost corner. With axis (0,0,1),
    // toCenter (3,0,-1) and halfSize (1,1,2), along is -1 and front is 1, so part of the box is
    // still ahead.
    float const front = dot(absolute(axis), halfSize) + along;
    if (front <= 0.f) {
        return 0.f;
    }
    Dir const across = toCenter - along * axis;
    float const across2 = dot(across, across);
    float const reach = dot(absolute(across), halfSize);
    // The box reaches the axis through the origin (this includes a centre straight on the axis).
    if (reach >= across2) {
        return 1.f;
    }
    // This is front / sqrt(front^2 + d^2) with d = gap / |across|, multiplied through by across2
    // to save a division. Continuing the example, across2 is 9, reach 3 and gap 6, giving 9 /
    // sqrt(81 + 324), about 0.447. Here across2 > reach >= 0, so the root's argument is not zero.
    float const scaled = front * across2;
    float const gap = across2 - reach;
    return scaled * rsqrtApprox(scaled * scaled + gap * gap * across2);
}

} // namespace

GroupDirectSolverNew::LightGroup::LightGroup(Abstract::Light const* const light, float const share)
    : singleLight(light), lights{light}, cdf{share}, uniformProb(1.f), flags(GROUP_UNIFORM) {}

// `members` must not be empty, since the first one seeds the flux comparison, the culling plane
// and the emission lobe.
GroupDirectSolverNew::LightGroup::LightGroup(Array<LightEntry> const& entries, std::span<int const> const members)
    : lights(int(members.size())), cdf(int(members.size())) {
    Abstract::Light const* const first = entries[members.front()].light;
    float const firstFlux = first->getPointFlux();
    Pos planePoint;
    Dir planeNormal;
    bool hasPlane = first->getCullingPlane(-1.f, planePoint, planeNormal);
    BoundingBox<Pos> positions = BoundingBox<Pos>::empty();
    BoundingBox<Pos> normals = BoundingBox<Pos>::empty();
    BoundingBox<Pos> emitters = BoundingBox<Pos>::empty();
    bool allEqual = true;
    double runningShare = 0.;
    double flux = 0.;

    for (int i = 0; i < int(members.size()); ++i) {
        Abstract::Light const* const light = entries[members[std::size_t(i)]].light;
        lights[i] = light;
        positions.add(light->getBoundingBox(-1.f, Abstract::Light::Emission));
        normals.add(light->getNormalBoundingBox(-1.f, Abstract::Light::Emission));
        // A light without an IES centre adds the position box gathered so far, which already
        // includes its own box because `positions` is extended first.
        emitters.add(light->usesIesCenter() ? light->getIesCenterBoundingBox(-1.f) : positions);

        float const f = light->getPointFlux();
        flux += double(f);
        // The difference is taken relative to the larger flux: 100 against 98.5 gives 0.015 and
        // counts as equal, 100 against 97 gives 0.03 and does not. The floor avoids 0 / 0, and the
        // negated test makes a NaN flux unequal.
        float const scale = std::max(std::max(std::fabs(firstFlux), std::fabs(f)), 1e-6f);
        if (!(std::fabs(firstFlux - f) / scale < EQUAL_FLUX_TOLERANCE)) {
            allEqual = false;
        }
        runningShare += double(entries[members[std::size_t(i)]].share);
        cdf[i] = float(runningShare);

        // The common plane survives only while each further light has a nearly parallel one. It
        // moves back to the rearmost point, so it never culls a point that a member further back
        // could light.
        if (hasPlane && i > 0) {
            Pos point;
            Dir normal;
            if (!light->getCullingPlane(-1.f, point, normal) || dot(normal, planeNormal) < SAME_PLANE_COSINE) {
                hasPlane = false;
            } else if (dot(point - planePoint, planeNormal) < 0.f) {
                planePoint = point;
            }
        }
    }
    fluxSum = float(flux);

    Pos const low = componentMin(positions.minimum, positions.maximum) - Dir(BOX_MARGIN, BOX_MARGIN, BOX_MARGIN);
    Pos const high = componentMax(positions.minimum, positions.maximum) + Dir(BOX_MARGIN, BOX_MARGIN, BOX_MARGIN);
    center = lerp(low, high, 0.5f);
    halfSize = 0.5f * (high - low);

    NormalCone const cone = NormalCone::of(normals);
    coneAxis = cone.axis;
    coneCos = cone.cosine;
    coneSin2 = 1.f - coneCos * coneCos;

    emitterCenter = lerp(emitters.minimum, emitters.maximum, 0.5f);
    emitterHalfSize = 0.5f * (emitters.maximum - emitters.minimum);
    uniformProb = 1.f / float(members.size());
    if (allEqual) {
        flags |= GROUP_UNIFORM;
    }
    if (hasPlane) {
        cullingPoint = planePoint;
        cullingNormal = planeNormal;
    }
    // One material can stand for the whole group because lights are grouped by material.
    setEmissionLobe(first->material);
}

void GroupDirectSolverNew::LightGroup::setEmissionLobe(Abstract::Material const* const material) {
    if (!material) {
        return;
    }
    if (material->emission.twosided) {
        flags |= GROUP_TWO_SIDED;
    }
    // A profile takes precedence over the material's glossiness.
    if (Abstract::DirectionDistribution const* const profile = material->emission.iesProfile.get()) {
        flags |= GROUP_IES;
        float const m = profile->getMeanCosine(profile->getMeanDirection());
        // The exponent of the cosine lobe with that mean cosine.
        exponent = meanCosineExponent(m);
        if (profile->getCullingPlaneNormal() == Dir()) {
            flags |= GROUP_TWO_SIDED;
        }
    } else {
        exponent = glossinessExponent(material->emission.glossiness);
    }
}

void GroupDirectSolverNew::LightGroup::normalizeCdf() noexcept {
    // Copied before the loop, which overwrites the last entry too. Running shares 0.1, 0.3, 0.4
    // become 0.25, 0.75, 1; a zero or NaN total leaves them untouched.
    float const total = cdf[size() - 1];
    if (!(total > 0.f)) {
        flags |= GROUP_UNIFORM;
        return;
    }
    for (float& entry : cdf) {
        entry /= total;
    }
}

float GroupDirectSolverNew::LightGroup::bound(float const time, Pos const& p, Dir const& n,
                                              ShadingPtType const type) const noexcept {
    if (singleLight) {
        return singleLight->radianceBound(time, p, n, type);
    }
    // Without a common plane the default point at minus infinity makes this product plus infinity,
    // so the test passes.
    if (dot(p - cullingPoint, cullingNormal) < 0.f) {
        return -1.f;
    }

    float receiver = 1.f;
    if (type == FrontSide) {
        receiver = boxCosineBound(n, center - p, halfSize);
        if (!(receiver > 0.f)) {
            return -1.f;
        }
    }

    // Seen from the emitters the point lies at -r, and the emitter box's half extent covers the
    // spread of their origins.
    Dir const r = emitterCenter - p;
    float emission = 1.f;
    if (coneCos >= NO_CONE_BELOW) {
        float cosine = boxCosineBound(coneAxis, -r, emitterHalfSize);
        // The point may lie inside the normal cone, where a light could face it directly, so
        // emission stays 1.
        bool settled = coneCos <= cosine;
        if (!settled && (flags & GROUP_TWO_SIDED)) {
            float const back = boxCosineBound(-coneAxis, -r, emitterHalfSize);
            settled = coneCos <= back;
            cosine = std::max(cosine, back);
        }
        if (!settled) {
            if (coneCos > ONE_DIRECTION_COSINE) {
                if (cosine <= 0.f) {
                    return -1.f;
                }
                emission = cosine;
            } else {
                // The cosine of the angle left after subtracting the cone's half angle: coneCos
                // 0.8 and cosine 0.6 give 0.48 + 0.48 = 0.96. The clamp keeps the root real if the
                // approximate cosine exceeds 1.
                float const x =
                    coneCos * cosine + std::sqrt(std::max(0.f, (1.f - cosine * cosine) * coneSin2));
                if (x < -OUTSIDE_CONE_TOLERANCE) {
                    return -1.f;
                }
                emission = std::max(x, 0.f);
            }
        }
    }

    float const k = exponent;
    bool const ies = (flags & GROUP_IES) != 0;
    float const r2 = dot(r, r);
    float lobe;
    if (r2 > FAR_HALF_EXTENTS_SQUARED * dot(emitterHalfSize, emitterHalfSize)) {
        if (emission > ONE_DIRECTION_COSINE) {
            lobe = ies ? 2.f * (k + 1.f) : k + 1.f;
        } else if (ies) {
            lobe = emission > 0.f ? std::max(MIN_IES_LOBE, 2.f * (k + 1.f) * power(emission, k)) : 0.f;
        } else {
            lobe = k == 0.f ? emission : (k + 1.f) * power(emission, k + 1.f);
        }
    } else {
        // Close to the emitters, the lobe towards their centre is averaged with the lobe at the
        // bounded cosine. At r2 = 0 there is no direction, and the estimate would yield infinity
        // times zero.
        float const axial = r2 > 0.f ? std::max(0.f, -dot(coneAxis, r) * rsqrtApprox(r2)) : 1.f;
        if (ies) {
            lobe = 0.5f * (std::max(MIN_IES_LOBE, 2.f * (k + 1.f) * power(axial, k)) +
                           std::max(MIN_IES_LOBE, 2.f * (k + 1.f) * power(emission, k)));
        } else if (k == 0.f) {
            lobe = 0.5f * (axial + emission);
        } else {
            lobe = 0.5f * (k + 1.f) * (power(axial, k + 1.f) + power(emission, k + 1.f));
        }
    }

    Dir const outside(std::max(0.f, std::fabs(r.x) - emitterHalfSize.x), std::max(0.f, std::fabs(r.y) - emitterHalfSize.y),
                      std::max(0.f, std::fabs(r.z) - emitterHalfSize.z));
    // Averages the squared distances to the box and to its centre: r = (5,0,0) with half extent 1
    // gives (16 + 25) / 2 = 20.5.
    return receiver * fluxSum * lobe * rcpApprox(std::max(MIN_SQUARED_DISTANCE, (dot(outside, outside) + r2) * 0.5f));
}

} // namespace Tessra
