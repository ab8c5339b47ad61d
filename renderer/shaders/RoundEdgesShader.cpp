#include "renderer/shaders/RoundEdgesShader.h"

#include "base/common/Exception.h"
#include "base/math/MathConstants.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/materialModel/BsdfMath.h"
#include "renderer/shaders/ProbeContext.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

// The path weight of the probe rays.
constexpr float PROBE_WEIGHT = 1e-6f;
using Math::QUARTER_PI;
// What a ray that finds no surface adds, towards the open side.
constexpr float MISS_WEIGHT = Math::HALF_PI;
// The halfway stop: the normal has barely moved when the cosine of its turn is above this.
constexpr float SETTLED_COSINE = 0.9f;

// The point of the unit disc for a point of the square [-1, 1]^2, keeping concentric squares
// concentric.
Vector2 concentricDisc(float const a, float const b) noexcept {
    float radius;
    float angle;
    if (a > -b) {
        if (a > b) {
            radius = a;
            angle = QUARTER_PI * (b / a);
        } else {
            radius = b;
            angle = QUARTER_PI * (2.f - a / b);
        }
    } else if (a < b) {
        radius = -a;
        angle = QUARTER_PI * (4.f + b / a);
    } else {
        radius = -b;
        angle = b != 0.f ? QUARTER_PI * (6.f - a / b) : 0.f;
    }
    return Vector2(radius * std::cos(angle), radius * std::sin(angle));
}

bool isZero(Dir const& d) noexcept {
    return d.x == 0.f && d.y == 0.f && d.z == 0.f;
}

} // namespace

RoundEdgesShader::RoundEdgesShader() : mExcludeList(makeAutoPtr<ExcludedList>(ExcludedNodes())) {}

RoundEdgesShader::RoundEdgesShader(RoundEdgesShader const& other)
    : samples(other.samples), roundMode(other.roundMode),
      mExcludeList(makeAutoPtr<ExcludedList>(*other.mExcludeList)) {}

RoundEdgesShader& RoundEdgesShader::operator=(RoundEdgesShader const& other) {
    samples = other.samples;
    roundMode = other.roundMode;
    mExcludeList = makeAutoPtr<ExcludedList>(*other.mExcludeList);
    return *this;
}

void RoundEdgesShader::setExcludeList(ExcludedNodes const& nodes) {
    mExcludeList = makeAutoPtr<ExcludedList>(nodes);
}

bool RoundEdgesShader::counts(void const* const node, void const* const shadedNode) const {
    switch (roundMode) {
    case RoundMode::SameObject:
        return node == shadedNode;
    case RoundMode::Listed:
        return node == shadedNode || mExcludeList->passes(node);
    }
    STOP;
}

Dir RoundEdgesShader::evalPerturbation(IShadeContext const& context, float const radius) const {
    auto const* const point = dynamic_cast<ShadeContext const*>(&context);
    if (!point) {
        return Dir(0.f, 0.f, 0.f);
    }
    RaytracingCore const& core = *point->parts.raytracingCore;
    Pos const position = point->getPosition();
    float scale = length(position - Pos(0.f, 0.f, 0.f));
    if (point->group) {
        scale = std::max(scale, point->group->maxInstanceTranslation);
    }
    // Within twice the offset of rays leaving the point there is nothing to round; a radius of 0
    // or NaN has no disc to probe either.
    if (!(radius > 2.f * scale * core.shadowBias())) {
        return Dir(0.f, 0.f, 0.f);
    }
    ShadeContext probe = makeProbeContext(*point, PROBE_WEIGHT, 2.f * radius);
    void const* const shadedNode = point->getSourceNode();

    Dir const normal = point->getShadingNormal();
    Matrix33 const frame = BsdfMath::frameAround(normal);
    Pos const start = position + radius * normal;
    Dir accumulated = normal;
    for (int i = 0; i < samples; ++i) {
        Vector2 const u = point->generateRandom2();
        Vector2 const disc = concentricDisc(2.f * u.x - 1.f, 2.f * u.y - 1.f);
        Dir const discOffset = BsdfMath::toWorld(frame, radius * disc.x, radius * disc.y, 0.f);
        Dir const toward = discOffset - radius * normal;

        bool hitCounted = false;
        if (!isZero(toward)) {
            probe.ray.origin = start;
            probe.ray.direction = normalize(toward);
            float nearLimit = 0.f;
            float lastDistance = 0.f;
            for (;;) {
                probe.ray.tNear = nearLimit;
                if (!core.intersect(probe)) {
                    break;
                }
                void const* const node = probe.instance ? probe.instance->sourceNode : nullptr;
                if (counts(node, shadedNode)) {
                    accumulated = accumulated + probe.getShadingNormal();
                    hitCounted = true;
                    break;
                }
                float const distance = probe.hit.distance();
                if (distance == lastDistance) {
                    break;
                }
                nearLimit = distance;
                lastDistance = distance;
            }
        }
        // The ray straight down the axis has no open side to lean towards.
        if (!hitCounted && !isZero(discOffset)) {
            accumulated = accumulated + MISS_WEIGHT * normalize(discOffset);
        }
        if (2 * i == samples && dot(normalize(accumulated), normal) > SETTLED_COSINE) {
            break;
        }
    }
    return normalize(accumulated) - normal;
}

} // namespace Tessra
