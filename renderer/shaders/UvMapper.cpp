/*
 * Computes where a shading point lies in a map and how large a pixel's footprint is there.
 * computeUvw hands full shading contexts to Detail::computeUvw, which takes the mesh channel,
 * world position, object position or environment projection as its source and passes the result
 * through tm. computeDUvw switches on the same mode but derives the extent from the pixel's size
 * and the blur. Both only read the mapper; computeHostTransform stands apart and builds a
 * transform from a host's scale, offset, angle and wrap settings.
 */
#include "renderer/shaders/UvMapper.h"

#include "base/common/Exception.h"
#include "base/math/Float4Functions.h"
#include "base/math/MathConstants.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/materialModel/Material.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace Tessra {

namespace {

using Math::PI;
using Math::TWO_PI;

Pos transformed(AffineTm const& tm, Pos const& point) {
    return toPos(tm.transformPoint(toFloat4(point)));
}

// The length of the 3x3 part of a row.
float rowLength(Float4 const& row) {
    return std::sqrt(dot3(row, row)[0]);
}

// The image position of the ray's point at unit distance, as fractions of the camera region.
Pos screenProjection(IShadeContext const& context) {
    Pixel const size = context.getImageSize();
    float const width = static_cast<float>(size.x);
    float const height = static_cast<float>(size.y);
    CameraData const& camera = context.getCameraData();
    float y0 = camera.regionStart.y;
    float y1 = camera.regionEnd.y;
    if (camera.type == CameraType::Orthographic || camera.type == CameraType::Perspective) {
        // The region's vertical extent follows the render's aspect against the reference aspect.
        float const scale = camera.originalAspectRatio / (width / height);
        // Measuring the centre from 0.5 keeps the image's middle fixed while scaling. With a
        // reference aspect of 1.5 and a render of 3, scale is 0.5 and a region from 0 to 1 shrinks
        // to 0.25 to 0.75.
        float const centre = (y0 + y1) * 0.5f - 0.5f;
        float const half = (y1 - y0) * 0.5f * scale;
        float const movedCentre = centre * scale + 0.5f;
        y0 = movedCentre - half;
        y1 = movedCentre + half;
    }
    Ray const ray = context.getRay();
    Vector2 const pixel = context.unproject(ray.origin + ray.direction);
    float x = pixel.x / width;
    float y = pixel.y / height;
    // A ray without a finite image position falls back to the region's start corner.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        x = 0.f;
        y = 0.f;
    }
    float const x0 = camera.regionStart.x;
    float const x1 = camera.regionEnd.x;
    return Pos(x0 + (x1 - x0) * x, y0 + (y1 - y0) * y, 0.f);
}

// The environment projection of the context's ray, before tm.
Pos enviroProjection(IShadeContext const& context, UvMapper const& mapper) {
    switch (mapper.enviroMode) {
    case UvMapper::EnviroMode::Spherical:
        return UvMapper::enviroSpherical(context.getRay().direction, mapper.enviroRotate);
    case UvMapper::EnviroMode::Screen:
        return screenProjection(context);
    }
    STOP;
}

void checkEnviroMode(UvMapper::EnviroMode const mode) {
    if (mode != UvMapper::EnviroMode::Spherical && mode != UvMapper::EnviroMode::Screen) {
        STOP;
    }
}

bool isPortal(ShadeContext const& context) {
    return context.material && context.material->portal;
}

} // namespace

Pos Detail::computeUvw(ShadeContext const& context, UvMapper const& mapper) {
    // A portal surface is mapped like the environment, and so is ForceEnviro, whose break leaves
    // the switch for the final return.
    if (context.hitType() == HitType::SURFACE && !isPortal(context)) {
        switch (mapper.mode) {
        case UvMapper::MappingMode::Uvw: {
            Pos const mapped = transformed(mapper.tm, context.getMapCoords(mapper.mapChannel));
            return Pos(mapped.x, mapped.y, 0.f);
        }
        case UvMapper::MappingMode::World:
            return transformed(mapper.tm, context.getPosition());
        case UvMapper::MappingMode::Local:
            return transformed(mapper.tm, transformed(context.worldToObjectTm(), context.getPosition()));
        case UvMapper::MappingMode::ForceEnviro:
            break;
        default:
            STOP;
        }
    }
    return transformed(mapper.tm, enviroProjection(context, mapper));
}

Pos UvMapper::computeUvw(IShadeContext const& context) const {
    // An exact type match permits the static_cast and avoids the costlier dynamic_cast, which is
    // left for derived contexts.
    if (typeid(context) == typeid(ShadeContext)) {
        return Detail::computeUvw(static_cast<ShadeContext const&>(context), *this);
    }
    if (auto const* const derived = dynamic_cast<ShadeContext const*>(&context)) {
        return Detail::computeUvw(*derived, *this);
    }
    // The displacement context evaluates maps at mesh vertices: only the mapping channel exists.
    return transformed(tm, context.getMapCoords(mapChannel));
}

Dir UvMapper::computeDUvw(IShadeContext const& context) const {
    Dir footprint;
    if (context.hitType() == HitType::SURFACE) {
        switch (mode) {
        case MappingMode::Uvw: {
            Dir const d = context.dUvw(mapChannel);
            float const ratio = context.pixelToWorldRatio(1.f);
            footprint = Dir(rowLength(tm[0]) * d.x, rowLength(tm[1]) * d.y, rowLength(tm[2]) * d.z) * ratio;
            break;
        }
        case MappingMode::World:
        case MappingMode::Local: {
            float const ratio = context.pixelToWorldRatio(1.f);
            // The sum of a row is the change of that mapped coordinate when the point moves by 1
            // along all three axes.
            footprint = Dir(ratio * (tm[0][0] + tm[0][1] + tm[0][2]), ratio * (tm[1][0] + tm[1][1] + tm[1][2]),
                            ratio * (tm[2][0] + tm[2][1] + tm[2][2]));
            break;
        }
        case MappingMode::ForceEnviro:
            checkEnviroMode(enviroMode);
            break;
        default:
            STOP;
        }
    } else {
        checkEnviroMode(enviroMode);
    }
    return footprint * (blur * 0.5f);
}

Pos UvMapper::enviroSpherical(Dir const& direction, float const rotation) {
    float const theta = std::acos(std::clamp(direction.z, -1.f, 1.f));
    float phi = std::atan2(direction.y, direction.x);
    if (phi < 0.f) {
        phi += TWO_PI;
    }
    float angle = phi + rotation;
    // Brings any rotation into one turn: phi PI / 2 with rotation -PI gives -PI / 2, which is
    // lifted to 3 PI / 2 and ends as u 0.75.
    angle -= std::trunc(angle / TWO_PI) * TWO_PI;
    if (angle < 0.f) {
        angle += TWO_PI;
    }
    // Straight up gives v 1, the horizon 0.5 and straight down 0.
    return Pos(angle / TWO_PI, theta / -PI + 1.f, 0.f);
}

AffineTm UvMapper::computeHostTransform(Dir const& scale, Dir const& offset, float const angle,
                                        WrapMode const wrapModeU, WrapMode const wrapModeV,
                                        bool const realWorldScale) {
    float const centre = realWorldScale ? 0.f : 0.5f;
    // The rows compose as move, rotate, scale, move back, so the texture's centre is the pivot:
    // with scale 2 and no offset or angle, 0.75 becomes 0.25 * 2 + 0.5 = 1. With realWorldScale
    // the pivot is 0.
    Float4 const row0(1.f, 0.f, 0.f, -offset.x - centre);
    Float4 const row1(0.f, 1.f, 0.f, -offset.y - centre);
    Float4 const row2(0.f, 0.f, 1.f, -offset.z);

    // sincos of -angle: the first lane of the sines is -sin(angle).
    auto const [negativeSines, cosines] = sincos(Float4(-angle));
    Float4 const sine(-negativeSines[0]);
    Float4 const cosine(cosines[0]);
    Float4 const rotated0 = cosine * row0 - sine * row1;
    Float4 const rotated1 = sine * row0 + cosine * row1;

    Float4 const back(0.f, 0.f, 0.f, centre);
    Float4 scaled0 = rotated0 * Float4(scale.x) + back;
    Float4 scaled1 = rotated1 * Float4(scale.y) + back;
    Float4 const scaled2 = row2 * Float4(scale.z);

    // A mirrored pair takes up two units, so doubling fits it into one: 0.75 becomes 1.5, which
    // Mirror folds to 0.5. This follows the move back so that the centre shift is doubled too.
    if (wrapModeU == WrapMode::Mirror) {
        scaled0 *= Float4(2.f);
    }
    if (wrapModeV == WrapMode::Mirror) {
        scaled1 *= Float4(2.f);
    }
    return AffineTm(scaled0, scaled1, scaled2);
}

} // namespace Tessra
