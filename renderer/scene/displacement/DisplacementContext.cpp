/*
 * Answers shading queries from the fields a caller fills in for one mesh vertex, so that a map can
 * run there without a traced ray. Texture queries go through the group's index and coordinate
 * arrays, projection queries go to an optional camera, and light queries return zero. Where the
 * group, triangle or camera is null, the methods that need it fall back to a default value. The
 * random methods change a mutable state from const methods, so two threads must not draw from one
 * context.
 */
#include "renderer/scene/displacement/DisplacementContext.h"

#include "renderer/cameras/Camera.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/displacement/MeshSampling.h"
#include "renderer/scene/Sun.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace Tessra {

namespace {

// Expects at most 23 bits, which become the mantissa of a float in [1, 2); subtracting 1 gives [0,
// 1). For example, 0x400000 makes 1.5 and returns 0.5.
float fromMantissa(const std::uint32_t bits) {
    const std::uint32_t word = bits | 0x3F800000u;
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value - 1.f;
}

// One xorshift step of the state.
void step(std::uint64_t& s) {
    // A zero state would stay zero through these shifts, hence the non-zero seed.
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
}

// The coordinate whose index stands at the entry, or the origin when there is none.
Pos mapCoordAt(const GeometryGroup& group, const std::int64_t entry) {
    // The entry is 64 bits wide so that adding a channel to a large base index cannot wrap before
    // this range check.
    if (entry < 0 || entry >= group.mapCoordIndices.size()) {
        return Pos();
    }
    const std::int32_t index = group.mapCoordIndices[std::int32_t(entry)];
    return index >= 0 && index < group.mapCoords.size() ? group.mapCoords[index] : Pos();
}

} // namespace

Ray DisplacementContext::getRay() const {
    return Ray(cameraPosition, normalize(position - cameraPosition));
}

void DisplacementContext::forwardBsdfCos(const Dir&, BsdfComponents& value, float& density) const {
    value = BsdfComponents();
    density = 0.f;
}

float DisplacementContext::generateRandom() const {
    // A new context starts from the same seed, so its sequence of numbers is repeatable. The shift
    // keeps the upper 23 bits of the product's low 32-bit word.
    step(randomState);
    return fromMantissa(std::uint32_t(randomState * 0x4F6CDD1Dull) >> 9);
}

Vector2 DisplacementContext::generateRandom2() const {
    step(randomState);
    // One step serves both numbers: the first takes bits 41 to 63 of the product and the second
    // bits 9 to 31, so they share no bits.
    const std::uint64_t r = randomState * 0x2545F4914F6CDD1Dull;
    return Vector2(fromMantissa(std::uint32_t(r >> 41)), fromMantissa(std::uint32_t(r) >> 9));
}

WideRGB DisplacementContext::shadowTransmission(const Pos&, RayType) const {
    return WideRGB(0.f);
}

Pos DisplacementContext::getLocalCoords() const {
    const float nan = std::bit_cast<float>(0x7FA00000u);
    Pos result(nan, nan, nan);
    // The fourth component is set separately because the constructor takes just three.
    result.w = nan;
    return result;
}

// Works out the gradient of each corner's barycentric weight in world space, then uses these to
// combine the corners' coordinates into derivatives along x, y and z. For corners (0,0,0),
// (1,0,0), (0,1,0) with u of 0, 1, 0 the rate of u is 1; doubling the triangle's size halves it to
// 0.5.
Dir DisplacementContext::dUvw(const int channel) const {
    if (!triangleData || !group) {
        return Dir();
    }
    Pos corners[3];
    Displacement::cornersAt(group->vertices, triangleData->vertexIndices, Displacement::MID_TIME, corners);
    Pos p[3];
    for (int k = 0; k < 3; ++k) {
        p[k] = Displacement::transformPoint(objectToWorld, corners[k]);
    }
    const Dir n = cross(p[2] - p[0], p[0] - p[1]);
    // A triangle without area has no gradient, and going on would divide by zero.
    if (dot(n, n) == 0.f) {
        return Dir();
    }
    const float l = length(n);
    const Dir unit = n / l;
    // l is twice the triangle's area. Each gradient lies in the triangle's plane, perpendicular to
    // the edge opposite its corner.
    const Dir g[3] = {cross(p[1] - p[2], unit) / l, cross(p[2] - p[0], unit) / l, cross(p[0] - p[1], unit) / l};
    Dir w[3];
    for (int k = 0; k < 3; ++k) {
        w[k] = toDir(mapCoordAt(*group, std::int64_t(triangleData->mapIndexBase[k]) + channel));
    }
    const Dir dx = g[0].x * w[0] + g[1].x * w[1] + g[2].x * w[2];
    const Dir dy = g[0].y * w[0] + g[1].y * w[1] + g[2].y * w[2];
    const Dir dz = g[0].z * w[0] + g[1].z * w[1] + g[2].z * w[2];
    return {std::fabs(dx.x) + std::fabs(dy.x) + std::fabs(dz.x), std::fabs(dx.y) + std::fabs(dy.y) + std::fabs(dz.y),
            std::fabs(dx.z) + std::fabs(dy.z) + std::fabs(dz.z)};
}

Pos DisplacementContext::getMapCoords(const int channel) const {
    if (!group || group->mapChannelCount <= 0) {
        return Pos();
    }
    // With 2 channels, a request for channel 5 reads channel 1.
    const int c = std::min(channel, group->mapChannelCount - 1);
    if (mapCoords) {
        return mapCoords[c];
    }
    if (mapIndexBase < 0) {
        return Pos();
    }
    return mapCoordAt(*group, std::int64_t(mapIndexBase) + c);
}

std::int64_t DisplacementContext::getPrimitiveId() const {
    return triangleData ? triangleData->primitiveId : 0;
}

Vector2 DisplacementContext::unprojectHitpoint() const {
    return unproject(position);
}

Abstract::InstanceData* DisplacementContext::getInstanceData() const {
    return group && group->instances.size() > 0 ? group->instances[0]->data.get() : nullptr;
}

Matrix33 DisplacementContext::bumpBase(int) const {
    const Dir& n = shadingNormal;
    // Near the z axis the cross product with z would almost vanish, so x takes over. For a normal
    // of (0, 0, 1) the side becomes (0, 1, 0) and the frame is the identity.
    const Dir axis = std::fabs(n.z) > 0.999f ? Dir(1.f, 0.f, 0.f) : Dir(0.f, 0.f, 1.f);
    const Dir side = cross(n, axis);
    return Matrix33::fromColumns(normalize(cross(side, n)), normalize(side), n);
}

// In projected mode the filter size counts pixels and is converted at this point's distance by the
// camera; otherwise it is already a world length and the argument is ignored. A filter size of 0
// gives 0 in world mode.
float DisplacementContext::pixelToWorldRatio(const float pixels) const {
    if (projected && camera) {
        return camera->pixelToWorldRatio(Displacement::MID_TIME, position, nullptr, pixels) * filterSize;
    }
    return filterSize;
}

void* DisplacementContext::getSourceNode() const {
    return group && group->instances.size() > 0 ? group->instances[0]->sourceNode : nullptr;
}

Pos DisplacementContext::getPositionRelativeToObj() const {
    const BoundingBox<Pos> box = getObjectBbox();
    const Pos p = getPosition();
    return {(p.x - box.minimum.x) / (box.maximum.x - box.minimum.x),
            (p.y - box.minimum.y) / (box.maximum.y - box.minimum.y),
            (p.z - box.minimum.z) / (box.maximum.z - box.minimum.z)};
}

Vector2 DisplacementContext::unproject(const Pos& point) const {
    return camera ? camera->unproject(Displacement::MID_TIME, point, Vector2(0.5f, 0.5f)) : Vector2();
}

BoundingBox<Pos> DisplacementContext::sceneBbox() const {
    // A fixed cube, 200 units on a side, whatever the scene's real extent.
    return {Pos(-100.f, -100.f, -100.f), Pos(100.f, 100.f, 100.f)};
}

Sun const& DisplacementContext::getSunParams() const {
    // The static object outlives the context, so the returned reference stays valid after the
    // evaluation.
    static const Sun sun;
    return sun;
}

CameraData const& DisplacementContext::getCameraData() const {
    // Default-constructed data shared by all contexts; it does not describe the camera held in the
    // camera field.
    static const CameraData cameraData;
    return cameraData;
}

Pixel DisplacementContext::getImageSize() const {
    return camera ? camera->getImageSize() : Pixel();
}

} // namespace Tessra
