/*
 * Estimates how much of the hemisphere around a shading point is blocked by tracing probe rays and
 * averaging what they let through. For each ray, eval draws a direction around the shading normal,
 * lifts it clear of the geometric surface if needed, asks the ray-tracing core for the hits and
 * multiplies the transparencies of those that isIgnored lets count. One minus the mean, raised to
 * mixExponent, is the result. eval reads the parameters and the exclude list without a lock, so
 * they must be set before threads start evaluating.
 */
#include "renderer/shaders/AoShader.h"

#include "base/common/Exception.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/exportText/ExportText.h"
#include "renderer/raytracing/HitInfo.h"
#include "renderer/raytracing/IntersectAllData.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/materialModel/BsdfMath.h"
#include "renderer/shaders/ProbeContext.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

// The answer for contexts and rays that are not measured.
constexpr float NEUTRAL_OCCLUSION = 0.5f;
// The path weight of the probe rays.
constexpr float PROBE_WEIGHT = 0.05f;
// Base rays at least this deep and at most this faint are not measured.
constexpr int FAINT_RAY_DEPTH = 2;
constexpr float FAINT_RAY_WEIGHT = 0.06f;
constexpr float MAX_WEIGHT_SCALE = 5.f;
constexpr int MIN_RAYS = 4;
// A sampled direction at most this far into the surface is replaced by the geometric normal.
constexpr float INTO_SURFACE_COSINE = -0.999f;
// In float arithmetic 3 times this rounds to exactly 1, so a fully open ray adds 1 and an open
// hemisphere gives exactly 0.
constexpr float ONE_THIRD = 0.33333334f;

// Every channel has to be blocked: a hit that still passes some blue is not opaque.
bool isOpaque(WideRGB const& transmission) noexcept {
    return transmission.r <= 0.f && transmission.g <= 0.f && transmission.b <= 0.f;
}

} // namespace

// Starts with a list built from no nodes, so that the pointer can be dereferenced without a test.
AoShader::AoShader() : mExcludeList(makeAutoPtr<ExcludedList>(ExcludedNodes())) {}

// Copies the list itself, so a later setExcludeList on one shader leaves the other alone. A new
// member must be added here and in the assignment operator.
AoShader::AoShader(AoShader const& other)
    : samples(other.samples), phongExponent(other.phongExponent), mixExponent(other.mixExponent),
      invert(other.invert), excludeMode(other.excludeMode), offset(other.offset),
      mExcludeList(makeAutoPtr<ExcludedList>(*other.mExcludeList)), mMinElevationSine(other.mMinElevationSine),
      mMinElevationCosine(other.mMinElevationCosine) {}

AoShader& AoShader::operator=(AoShader const& other) {
    samples = other.samples;
    phongExponent = other.phongExponent;
    mixExponent = other.mixExponent;
    invert = other.invert;
    excludeMode = other.excludeMode;
    offset = other.offset;
    // The copy is made before the old list is released, which keeps self-assignment valid.
    mExcludeList = makeAutoPtr<ExcludedList>(*other.mExcludeList);
    mMinElevationSine = other.mMinElevationSine;
    mMinElevationCosine = other.mMinElevationCosine;
    return *this;
}

// A reference obtained earlier from getExcludeList() does not follow to the new list. The sine and
// cosine must describe the same angle, as eval builds a unit direction from them.
void AoShader::setExcludeList(ExcludedNodes const& nodes) {
    mExcludeList = makeAutoPtr<ExcludedList>(nodes);
    mMinElevationSine = 0.0078538600f;
    mMinElevationCosine = 0.99996918f;
}

// Nodes are compared by address only. The node is null for a hit without an instance, so mode
// Other ignores such a hit unless the shaded node is null too.
bool AoShader::isIgnored(void const* const node, void const* const shadedNode) const {
    switch (excludeMode) {
    case ExcludeMode::List:
        return !mExcludeList->passes(node);
    case ExcludeMode::Same:
        return node == shadedNode;
    case ExcludeMode::Other:
        return node != shadedNode;
    }
    STOP;
}

float AoShader::eval(IShadeContext const& context, float const maxDistance) const {
    auto const* const point = dynamic_cast<ShadeContext const*>(&context);
    if (!point) {
        return NEUTRAL_OCCLUSION;
    }
    if (point->rayDepth >= FAINT_RAY_DEPTH && point->weight <= FAINT_RAY_WEIGHT && point->rayType == RayType::BASE) {
        return NEUTRAL_OCCLUSION;
    }
    // Written as a negation so that a NaN distance also ends here.
    if (!(maxDistance > 0.f)) {
        return 0.f;
    }
    RaytracingCore const& core = *point->parts.raytracingCore;
    ShadeContext probe = makeProbeContext(*point, PROBE_WEIGHT, maxDistance);
    void const* const shadedNode = point->getSourceNode();

    float const weightScale = point->weight > 0.f ? std::min(point->weight, MAX_WEIGHT_SCALE) : 0.f;
    // With 16 samples, weight 0.5 gives 8 rays, weight 0.1 gives 1.6, cut to 1 and raised to 4,
    // and weight 9 is capped to 5 and gives 80. The minimum also keeps the final division away
    // from zero.
    int const rays = std::max(MIN_RAYS, int(weightScale * float(samples)));

    Dir normal = point->getShadingNormal();
    Dir geometryNormal = point->getGeometryNormal();
    if (invert) {
        normal = -normal;
        geometryNormal = -geometryNormal;
    }
    Matrix33 const frame = BsdfMath::frameAround(normal);
    float const cosineExponent = 1.f / (phongExponent + 1.f);

    HitInfo hits[IntersectAllData::HIT_LIST_CAPACITY];
    float sum = 0.f;
    for (int k = 0; k < rays; ++k) {
        Vector2 const u = point->generateRandom2();
        // Exponent 0 leaves 1 - u.x, which is uniform over the hemisphere. Exponent 1 takes the
        // square root, so u.x = 0.75 gives a cosine of 0.5 and rays gather around the normal.
        float const cosTheta = std::pow(1.f - u.x, cosineExponent);
        float const sinTheta = std::sqrt(std::max(0.f, 1.f - cosTheta * cosTheta));
        float const phi = BsdfMath::TWO_PI * u.y;
        // The offset is added in world space, after the rotation, so it does not turn with the
        // surface.
        Dir const w = BsdfMath::toWorld(frame, std::cos(phi) * sinTheta, std::sin(phi) * sinTheta, cosTheta) + offset;
        // The offset can cancel the sampled direction exactly, and a zero vector has no direction
        // to normalise.
        Dir direction = (w.x == 0.f && w.y == 0.f && w.z == 0.f) ? geometryNormal : normalize(w);
        float const elevation = dot(geometryNormal, direction);
        // Sampling follows the shading normal, which may tilt away from the real surface, so a ray
        // can dip below it.
        if (elevation < mMinElevationSine) {
            if (elevation <= INTO_SURFACE_COSINE) {
                direction = geometryNormal;
            } else {
                // The double cross product leaves the part of the direction that lies in the
                // surface. It shrinks towards zero for a ray pointing straight in, hence the
                // separate case above.
                Dir const tangent = normalize(cross(geometryNormal, cross(direction, geometryNormal)));
                direction = mMinElevationCosine * tangent + mMinElevationSine * geometryNormal;
            }
        }
        probe.ray.direction = direction;

        WideRGB transmission(1.f);
        float nearLimit = 0.f;
        bool moved = true;
        // Each pass queries from nearLimit onwards, while the transmission carries over: a counted
        // hit of transparency 0.5 before an ignored opaque one still halves the ray after the
        // restart.
        while (moved) {
            moved = false;
            probe.ray.tNear = nearLimit;
            int const count = core.intersectAll(probe, hits);
            for (int i = 0; i < count; ++i) {
                HitInfo const& hit = hits[i];
                void const* const node = hit.instance ? hit.instance->sourceNode : nullptr;
                // An ignored hit that is not opaque matches neither branch and leaves the ray
                // unchanged.
                if (!isIgnored(node, shadedNode)) {
                    transmission = transmission * hit.transparency;
                } else if (isOpaque(hit.transparency)) {
                    // Look through the ignored blocker: ask again from behind it. A list that
                    // does not advance ends the ray instead of repeating the same query.
                    moved = hit.distance() > nearLimit;
                    nearLimit = hit.distance();
                    break;
                }
            }
        }
        sum += (transmission.r + transmission.g + transmission.b) * ONE_THIRD;
    }
    // With 8 rays, 6 open and 2 blocked, the base is 1 - 6/8 = 0.25; a mixExponent of 2 turns it
    // into 0.0625.
    return std::pow(1.f - sum / float(rays), mixExponent);
}

void AoShader::exportMap(XmlWriterNode& node) const {
    node.addAttribute("class", "Ao");
    // A fresh shader supplies the defaults, so changing a member initialiser in the class also
    // changes which values are left out, and a reader must assume the same defaults.
    AoShader const defaults;
    if (samples != defaults.samples) {
        node.addChild("samples", samples);
    }
    if (!(phongExponent == defaults.phongExponent)) {
        node.addChild("phongExponent", phongExponent);
    }
    if (!(mixExponent == defaults.mixExponent)) {
        node.addChild("mixExponent", mixExponent);
    }
    if (invert != defaults.invert) {
        node.addChild("invert", invert);
    }
    if (!(offset.x == defaults.offset.x && offset.y == defaults.offset.y && offset.z == defaults.offset.z)) {
        node.addChild("offset", exportText(offset));
    }
}

} // namespace Tessra
