/*
 * Answers what maps, shaders and solvers ask about one path vertex. Answers about the surface are
 * worked out on demand from the hit, primitive, group and instance, so these fields have to
 * describe the same hit. Mapping queries go through cornerMapCoord, and those that also need
 * world-space corners through triangleCorners, which takes its matrices from transformsAt at the
 * context's time. A missing instance, group or usable triangle leads to a neutral result, whereas
 * the camera, colour-mapping and scene queries follow the pointers in parts untested and need a
 * context made inside a frame.
 */
#include "renderer/raytracing/ShadeContext.h"

#include "base/math/Float4Functions.h"
#include "renderer/cameras/Camera.h"
#include "renderer/frame/FrameView.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/raytracing/IContextEnvironment.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "renderer/scene/geometry/primitives/Triangle.h"
#include "renderer/scene/materialModel/Bsdf.h"
#include "renderer/scene/materialModel/Material.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace Tessra {

namespace {

// The random dimension of the numbers that maps draw through a shading context.
constexpr RandomId SHADE_CONTEXT_RANDOM = RandomId(45);

// The isotropic phase function 1 / (4 pi), here rounded to 0.0795775: four units in the last place
// above Math::INV_FOUR_PI. The images of scattering media are made with this value.
constexpr float ISOTROPIC_PHASE = 0.0795775f;

// Keeps the fourth float of the word as well. The aligned store writes 16 bytes, so Dir has to be
// that large and aligned to 16.
Dir wholeWord(Float4 const& word) {
    Dir result;
    _mm_store_ps(&result.x, word);
    return result;
}

Pos wholeWordPos(Float4 const& word) {
    Pos result;
    _mm_store_ps(&result.x, word);
    return result;
}

Pos transformPoint(AffineTm const& tm, Pos const& point) {
    return toPos(tm.transformPoint(toFloat4(point)));
}

Pos weighted(Pos const& a, float const wa, Pos const& b, float const wb, Pos const& c, float const wc) {
    return {wa * a.x + wb * b.x + wc * c.x, wa * a.y + wb * b.y + wc * c.y, wa * a.z + wb * b.z + wc * c.z};
}

// Compares exact types, so a class derived from either triangle does not count. triangleCorners
// relies on this when it casts to AnimatedTriangle after ruling out Triangle.
bool isTriangle(Abstract::Primitive const& primitive) {
    std::type_info const& type = typeid(primitive);
    return type == typeid(Triangle) || type == typeid(AnimatedTriangle);
}

// The magnitude of each component.
Dir absComponents(Dir const& d) {
    return {std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
}

} // namespace

ShadingParts ShadingParts::of(FrameView const* const frame) {
    if (!frame) {
        return {};
    }
    ShadingParts parts;
    parts.raytracingCore = frame->raytracingCore;
    parts.shadingCore = frame->shadingCore;
    parts.environment = frame->environment;
    parts.camera = frame->camera;
    parts.scene = frame->scene;
    // Points into the frame view itself, which therefore has to outlive the contexts that carry
    // these parts.
    parts.colorMapping = &frame->colorMapping;
    parts.imageSize = frame->imageSize;
    return parts;
}

ShadeContext::ShadeContext(ShadingParts const& parts, int const threadId, Abstract::PixelSampler* const sampler)
    : parts(parts), sampler(sampler), threadId(threadId) {
    throughput.w = 1.f;
}

// The order of the tests matters: the environment flag wins even while a primitive is still set,
// and a material marks a volume only when there is no primitive.
HitType ShadeContext::hitType() const {
    if (flags.has(ContextFlag::ENVIRONMENT_EVALUATION)) {
        return HitType::ENVIRONMENT;
    }
    if (primitive) {
        return HitType::SURFACE;
    }
    return material ? HitType::VOLUME : HitType::ENVIRONMENT;
}

Dir ShadeContext::getShadingNormal() const {
    return wholeWord(hit.shadingNormalWord());
}

Dir ShadeContext::getGeometryNormal() const {
    return wholeWord(hit.geometryNormalWord());
}

Pos ShadeContext::getPosition() const {
    return wholeWordPos(hit.positionWord());
}

// On a surface, asks the BSDF about a single direction through iterators of length one. Without a
// primitive the point scatters in a medium, and the Henyey-Greenstein phase function gives both
// the value and the density; they are equal because that function integrates to one over the
// sphere.
void ShadeContext::forwardBsdfCos(Dir const& direction, BsdfComponents& value, float& density) const {
    if (primitive) {
        material->bsdf->transportedCos(bsdf, -ray.direction, Iterator<Dir const>(&direction), 1,
                                       Iterator<BsdfComponents>(&value), Iterator<float>(&density));
        return;
    }
    value = BsdfComponents();
    float const g = (scatterBehind ? media.behind : media.current).meanCosine;
    float phase = ISOTROPIC_PHASE;
    if (g != 0.f) {
        // A positive g favours carrying on along the ray. For g = 0.5 and a direction equal to the
        // ray's, the dot product is -1, c is 0.25 and the phase is 6 times the isotropic one;
        // straight back, c is 2.25 and the factor about 0.22.
        float const c = 1.f + g * g + 2.f * g * dot(-ray.direction, direction);
        // For g = 1 straight ahead c reaches zero; the test returns zero there instead of dividing
        // by it.
        phase = c > 0.f ? (1.f - g * g) * ISOTROPIC_PHASE / (c * std::sqrt(c)) : 0.f;
    }
    density = phase;
    value.diffuse = WideRGB(phase);
    value.diffuse.w = phase;
}

// Needs a context made with a sampler, since the constructor's default is null; the same holds for
// generateRandom2.
float ShadeContext::generateRandom() const {
    float value;
    sampler->getR1(SHADE_CONTEXT_RANDOM, 1, &value);
    return value;
}

Vector2 ShadeContext::generateRandom2() const {
    Vector2 value;
    sampler->getR2(SHADE_CONTEXT_RANDOM, 1, &value);
    return value;
}

// A target at the hit point itself makes the division yield NaN, but the core answers a zero
// distance with full transmission before it reads the direction.
WideRGB ShadeContext::shadowTransmission(Pos const& target, RayType const shadowRayType) const {
    Dir const d = target - hit.position();
    float const len = length(d);
    float discarded;
    return parts.raytracingCore->shadowTransmission(this, d / len, shadowRayType, len, discarded);
}

// The weights of the three corners, in corner order: u = 0.2 and v = 0.3 give (0.2, 0.3, 0.5).
// getMapCoords blends with the same weights.
Pos ShadeContext::getLocalCoords() const {
    float const u = hit.localU();
    float const v = hit.localV();
    return {u, v, 1.f - u - v};
}

bool ShadeContext::cornerMapCoord(int const corner, int channel, Pos& mapCoord) const {
    if (!group) {
        return false;
    }
    int const indexCount = group->mapCoordIndices.size();
    int const coordCount = group->mapCoords.size();
    if (indexCount == 0 || coordCount == 0) {
        return false;
    }
    // A channel beyond the last one falls back to the last: with two channels, channel 5 reads
    // channel 1.
    if (group->mapChannelCount > 0) {
        channel = std::min(channel, group->mapChannelCount - 1);
    }
    channel = std::max(channel, 0);
    // The indices of a corner's channels lie next to each other from its base onwards. The sum is
    // made in 64 bits so that a large base plus channel cannot overflow before it is clamped.
    long long const position = std::clamp(static_cast<long long>(hit.mapCoordBase[corner]) + channel, 0LL,
                                          static_cast<long long>(indexCount - 1));
    int const index = std::clamp(group->mapCoordIndices[int(position)], 0, coordCount - 1);
    mapCoord = group->mapCoords[index];
    return true;
}

// Blends the corners' mapping coordinates at the hit. A negative base for the first corner marks a
// hit without mapping, which gets its barycentric coordinates instead, as does a group without
// mapping data.
Pos ShadeContext::getMapCoords(int const channel) const {
    Pos uvw[3];
    bool const mapped = hit.mapCoordBase[0] >= 0 && cornerMapCoord(0, channel, uvw[0]) &&
                        cornerMapCoord(1, channel, uvw[1]) && cornerMapCoord(2, channel, uvw[2]);
    if (!mapped) {
        return getLocalCoords();
    }
    float const u = hit.localU();
    float const v = hit.localV();
    return weighted(uvw[0], u, uvw[1], v, uvw[2], 1.f - u - v);
}

void ShadeContext::transformsAt(AffineTm& worldToObject, AffineTm& objectToWorld) const {
    if (!instance) {
        worldToObject = AffineTm::IDENTITY;
        objectToWorld = AffineTm::IDENTITY;
        return;
    }
    if (instance->worldToObject.isStatic()) {
        worldToObject = instance->worldToObject.staticValue();
        objectToWorld = instance->objectToWorld.evaluate(time);
        return;
    }
    worldToObject = instance->worldToObject.evaluate(time);
    // The inverse of the matrix just evaluated, so that a point taken to object space and back at
    // this time returns to where it was.
    objectToWorld = worldToObject.inverse();
}

// Collects the mapping coordinates first, so a group without them is turned away before any corner
// is fetched or transformed.
bool ShadeContext::triangleCorners(int const channel, Pos (&corners)[3], Pos (&mapCoords)[3]) const {
    if (!primitive || !group || hit.mapCoordBase[0] < 0 || !isTriangle(*primitive)) {
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        if (!cornerMapCoord(k, channel, mapCoords[k])) {
            return false;
        }
    }
    Float4 objectCorners[3];
    if (typeid(*primitive) == typeid(Triangle)) {
        auto const& triangle = static_cast<Triangle const&>(*primitive);
        for (int k = 0; k < 3; ++k) {
            objectCorners[k] = toFloat4(group->vertices[triangle.vertexIndex[k]]);
        }
    } else {
        // A deforming triangle is taken at the context's time, the same time at which the instance
        // transforms below are evaluated.
        static_cast<AnimatedTriangle const&>(*primitive).cornersAt(*group, time, objectCorners);
    }
    AffineTm worldToObject;
    AffineTm objectToWorld;
    transformsAt(worldToObject, objectToWorld);
    for (int k = 0; k < 3; ++k) {
        corners[k] = toPos(objectToWorld.transformPoint(objectCorners[k]));
    }
    return true;
}

// Measures how fast the mapping coordinates change per world unit, summing the magnitudes over the
// three world axes. For a right triangle with unit legs along x and y, u running from 0 to 4 along
// x and v from 0 to 1 along y, the result is (4, 1, 0).
Dir ShadeContext::dUvw(int const channel) const {
    Pos p[3];
    Pos uvw[3];
    if (!triangleCorners(channel, p, uvw)) {
        return Dir();
    }
    Dir const normal = cross(p[2] - p[0], p[0] - p[1]);
    float const l = length(normal);
    // The length is twice the triangle's area. Degenerate triangles, and NaN corners through the
    // negated test, get zero instead of a division by zero.
    if (!(l > 0.f)) {
        return Dir();
    }
    Dir const n = normal / l;
    // The world-space gradient of each corner's barycentric weight: it lies in the triangle's
    // plane, perpendicular to the opposite edge, and its length is one over the corner's height
    // above that edge.
    Dir const gradients[3] = {cross(p[1] - p[2], n) / l, cross(p[2] - p[0], n) / l, cross(p[0] - p[1], n) / l};
    // Per world axis, the derivative of the mapping coordinates along it.
    auto const along = [&](float Dir::*axis) {
        return toDir(weighted(uvw[0], gradients[0].*axis, uvw[1], gradients[1].*axis, uvw[2], gradients[2].*axis));
    };
    return absComponents(along(&Dir::x)) + absComponents(along(&Dir::y)) + absComponents(along(&Dir::z));
}

bool ShadeContext::trianglePoints(int const channel, StaticArray<Pos, 3>& corners, StaticArray<Pos, 3>& mapCoords) const {
    Pos p[3];
    Pos uvw[3];
    if (!triangleCorners(channel, p, uvw)) {
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        corners[k] = p[k];
        mapCoords[k] = uvw[k];
    }
    return true;
}

// Builds tangent, bitangent and shading normal as columns, the first two following increasing u
// and v. In the mapped case they come from the flat triangle and are not made perpendicular to the
// normal or to each other, so the transpose cannot serve as the inverse.
Matrix33 ShadeContext::bumpBase(int const channel) const {
    Dir const n = hit.shadingNormal();
    Pos p[3];
    Pos uvw[3];
    if (triangleCorners(channel, p, uvw)) {
        Dir const e1 = p[1] - p[0];
        Dir const e2 = p[2] - p[0];
        Dir const d1 = uvw[1] - uvw[0];
        Dir const d2 = uvw[2] - uvw[0];
        float const det = d2.y * d1.x - d1.y * d2.x;
        // The sign is enough because both axes are normalised later. Mirrored mappings have a
        // negative determinant and are flipped back; with a zero determinant both vectors vanish
        // and the lengths below lead to the fallback.
        float s = det > 0.f ? 1.f : (det < 0.f ? -1.f : 0.f);
        if (isBacksideHit()) {
            s = -s;
        }
        Dir const tangent = (d2.y * e1 - d1.y * e2) * s;
        if (dot(tangent, tangent) >= 1e-12f) {
            Dir const bitangent = (d1.x * e2 - d2.x * e1) * s;
            if (dot(bitangent, bitangent) >= 1e-12f) {
                return Matrix33::fromColumns(normalize(tangent), normalize(bitangent), n);
            }
        }
    }
    // The helper axis must not be nearly parallel to the normal, or the cross product would
    // vanish. A normal of (0, 0, 1) takes x as helper, giving bitangent y and tangent x.
    Dir const a = std::fabs(n.z) > 0.999f ? Dir(1.f, 0.f, 0.f) : Dir(0.f, 0.f, 1.f);
    Dir const bitangent = normalize(cross(n, a));
    Dir const tangent = normalize(cross(bitangent, n));
    return Matrix33::fromColumns(tangent, bitangent, n);
}

float ShadeContext::refractionIor() const {
    return material ? material->refractionIor(*this) : 1.f;
}

std::int64_t ShadeContext::getPrimitiveId() const {
    return primitive ? primitive->primitiveId : 0;
}

Vector2 ShadeContext::unprojectHitpoint() const {
    return unproject(hit.position());
}

Vector2 ShadeContext::unproject(Pos const& point) const {
    return parts.camera->unproject(time, point, Vector2(0.5f, 0.5f));
}

float ShadeContext::pixelToWorldRatio(float const pixels) const {
    Dir const normal = hit.shadingNormal();
    return parts.camera->pixelToWorldRatio(time, hit.position(),
                                                        rayType == RayType::DIRECT ? &normal : nullptr, pixels);
}

// Walks up the parents to the first context of the path, so after bounces this is still the origin
// of the first ray. The parents are plain pointers and have to stay alive as long as the context
// is queried.
Pos ShadeContext::getCameraPosition() const {
    ShadeContext const* first = this;
    while (first->parent) {
        first = first->parent;
    }
    return first->ray.origin;
}

Abstract::InstanceData* ShadeContext::getInstanceData() const {
    return instance ? instance->data.get() : nullptr;
}

// Stays null when the context has neither primitive nor material, even if the instance field is
// set; getInstanceData and getSourceNode look at the instance field alone.
IInstance const* ShadeContext::getInstance() const {
    return primitive || material ? instance : nullptr;
}

void* ShadeContext::getSourceNode() const {
    return instance ? instance->sourceNode : nullptr;
}

IMaterial* ShadeContext::getMaterial() const {
    return material;
}

AffineTm ShadeContext::worldToObjectTm() const {
    AffineTm worldToObject;
    AffineTm objectToWorld;
    transformsAt(worldToObject, objectToWorld);
    return worldToObject;
}

AffineTm ShadeContext::objectToWorldTm() const {
    AffineTm worldToObject;
    AffineTm objectToWorld;
    transformsAt(worldToObject, objectToWorld);
    return objectToWorld;
}

BoundingBox<Pos> ShadeContext::getObjectBbox() const {
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    if (!group || group->objectBox.isEmpty()) {
        return box;
    }
    AffineTm const objectToWorld = objectToWorldTm();
    Pos const& low = group->objectBox.minimum;
    Pos const& high = group->objectBox.maximum;
    // All eight corners are needed, since under rotation any of them can become an extreme. The
    // bits of the index pick high or low per axis: corner 5 is high x, low y, high z. The result
    // encloses the turned box and can be larger than the geometry's own bounds.
    for (int corner = 0; corner < 8; ++corner) {
        Pos const point((corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y, (corner & 4) ? high.z : low.z);
        box.add(transformPoint(objectToWorld, point));
    }
    return box;
}

Pos ShadeContext::getPositionRelativeToObj() const {
    if (!group) {
        return Pos();
    }
    Pos const q = transformPoint(worldToObjectTm(), hit.position());
    Pos const& low = group->objectBox.minimum;
    Pos const& high = group->objectBox.maximum;
    // Maps the object box to 0 to 1 per axis: with x from 2 to 6, a point at 3 gives 0.25. The
    // lower bound on the extent keeps flat boxes from dividing by zero.
    return {(q.x - low.x) / std::max(1e-6f, high.x - low.x), (q.y - low.y) / std::max(1e-6f, high.y - low.y),
            (q.z - low.z) / std::max(1e-6f, high.z - low.z)};
}

Rgb ShadeContext::colorMap(Rgb const& color) const {
    ColorMapping const& mapping = *parts.colorMapping;
    Float4 const x = max(Float4(0.f), mapping.colorMatrix.transformPoint(color.toFloat4()));
    // With a highlight factor of 0 this is x / (x + 1), which compresses towards 1; with a factor
    // of 1 it returns x unchanged.
    Float4 y = (Float4(mapping.highlightFactor) * x + Float4(1.f)) * x / (x + Float4(1.f));
    if (mapping.contrastEnabled) {
        Float4 const e = exp(Float4(mapping.contrastSlope) * (y - Float4(0.5f)));
        Float4 const z = Float4(mapping.contrastOffset) + Float4(mapping.contrastScale) / (e + Float4(1.f));
        // The contrast curve replaces only values up to 1; brighter ones keep the result of the
        // first curve.
        y = _mm_blendv_ps(y, z, _mm_cmple_ps(y, Float4(1.f)));
    }
    y = max(Float4(0.f), y);
    if (!(mapping.invGamma == 1.f)) {
        y = powApprox(y, Float4(mapping.invGamma));
    }
    return Rgb::fromFloat4(max(Float4(0.f), y));
}

// Undoes colorMap from the end backwards, without the gamma step: first the contrast curve, then
// the highlight curve, then the colour matrix.
Rgb ShadeContext::colorUnMapLinear(Rgb const& color) const {
    ColorMapping const& mapping = *parts.colorMapping;
    Float4 x = color.toFloat4();
    if (mapping.contrastEnabled) {
        Float4 const ratio = Float4(mapping.contrastScale) / (x - Float4(mapping.contrastOffset)) - Float4(1.f);
        // The lower bound keeps the logarithm finite for values at or beyond the ends of the
        // contrast curve.
        x = log(max(Float4(1e-6f), ratio)) / Float4(mapping.contrastSlope) + Float4(0.5f);
    }
    Float4 const h(mapping.highlightFactor);
    Float4 const m = x - Float4(1.f);
    // The positive root of h y² + (1 - x) y - x = 0, which is the highlight curve solved for its
    // input. With h = 1 and x = 0.5 the root term is 1.5 and y is 0.5, as the identity demands.
    // The division needs a highlight factor other than zero.
    Float4 const y = (m + Float4(_mm_sqrt_ps(Float4(4.f) * h * x + m * m))) / (Float4(2.f) * h);
    return Rgb::fromFloat4(mapping.inverseColorMatrix.transformPoint(y));
}

Rgb ShadeContext::colorUnMap(Rgb const& color) const {
    // Inverts the power step: an invGamma of 0.5 gives exponent 2, so 0.5 becomes 0.25. colorMap
    // uses an approximate power, so a round trip comes close but need not be exact.
    double const exponent = 1.0 / double(parts.colorMapping->invGamma);
    Rgb linear;
    linear.r = float(std::pow(double(color.r), exponent));
    linear.g = float(std::pow(double(color.g), exponent));
    linear.b = float(std::pow(double(color.b), exponent));
    linear.w = float(std::pow(double(color.w), exponent));
    return colorUnMapLinear(linear);
}

float ShadeContext::initialExposure() const {
    return parts.colorMapping->exposure;
}

BoundingBox<Pos> ShadeContext::sceneBbox() const {
    return parts.raytracingCore->sceneBox();
}

Sun const& ShadeContext::getSunParams() const {
    return parts.scene->sun;
}

CameraData const& ShadeContext::getCameraData() const {
    return parts.scene->camera;
}

Pixel ShadeContext::getImageSize() const {
    return parts.imageSize;
}

Optional<WideRGB> ShadeContext::enviroRadianceAlongRay() const {
    if (!parts.environment) {
        return NULL_OPTIONAL;
    }
    // The query context has no primitive or material and so reports an environment hit. It lives
    // only for this call, and its parent link lets camera queries made through it still reach the
    // start of the path.
    ShadeContext query(parts, threadId, sampler);
    query.parent = this;
    query.rayDepth = rayDepth + 1;
    query.flags = flags;
    query.time = time;
    query.rayType = rayType;
    query.ray.origin = getPosition();
    query.ray.direction = ray.direction;
    query.ray.tNear = 0.f;
    query.ray.tFar = std::numeric_limits<float>::infinity();
    return parts.environment->radianceAlong(query);
}

} // namespace Tessra
