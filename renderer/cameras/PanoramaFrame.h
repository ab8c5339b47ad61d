#pragma once

#include "base/math/Float4Functions.h"
#include "base/math/MathConstants.h"
#include "base/math/Pixel.h"
#include "base/math/Vector2.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/cameras/CameraKeys.h"
#include "renderer/structs/AnimatedType.h"
#include "renderer/structs/Matrix33.h"

#include <algorithm>
#include <cmath>

// The conventions shared by the panorama cameras (spherical, cylindrical and VR): the rotation from
// the camera's local frame to the world, the latitude-longitude mapping of the spherical panoramas
// and the part of the full frame that the output image covers.
namespace Tessra {

namespace Panorama {

using Math::PI;
using Math::TWO_PI;

// Which way the local z axis of a panorama frame points.
enum class LocalZ { Down, Up };

// The local-to-world rotation of a camera at `origin` looking at `target` with the roll vector made
// perpendicular to the view as up. Its columns are (-forward, -right, -up) with LocalZ::Down and
// (-forward, -right, +up) with LocalZ::Up, so the local direction (-1, 0, 0) looks forward.
inline Matrix33 frameOf(Pos const& origin, Pos const& target, Dir const& roll, LocalZ const localZ) noexcept {
    Dir const forward = normalize(target - origin);
    Dir const up = normalize(cross(cross(forward, roll), forward));
    Dir const right = normalize(cross(forward, up));
    return Matrix33::fromColumns(-forward, -right, localZ == LocalZ::Up ? up : -up);
}

// The frame at every key of the description's origin (a static frame when it has fewer than two).
inline AnimatedType<Matrix33> framesOf(CameraData const& data, AnimatedType<Dir> const& roll, LocalZ const localZ) {
    AnimatedType<Matrix33> frames;
    int const keys = data.origin.sampleCount();
    resizeKeys(frames, keys);
    for (int key = 0; key < std::max(keys, 1); ++key) {
        setKey(frames, key, keys,
               frameOf(valueAtKey(data.origin, key, keys), valueAtKey(data.target, key, keys),
                       valueAtKey(roll, key, keys), localZ));
    }
    return frames;
}

// M^T d: the world direction in the local frame.
inline Dir toLocal(Matrix33 const& frame, Dir const& direction) noexcept {
    return {dot(frame.column(0), direction), dot(frame.column(1), direction), dot(frame.column(2), direction)};
}

// The local direction at polar angle theta from the local +z axis and azimuth phi from the local +x
// axis towards +y. Angles beyond a pole fold back over it: the polar angle is mirrored and the
// azimuth turns by pi.
inline Dir latLongDirection(float theta, float phi) noexcept {
    if (theta < 0.f) {
        theta = -theta;
        phi += PI;
    } else if (theta >= PI) {
        theta = TWO_PI - theta;
        phi += PI;
    }
    auto const [sine, cosine] = sincos(Float4(phi, theta, 0.f, 0.f));
    return {cosine[0] * sine[1], sine[0] * sine[1], cosine[1]};
}

// The polar angle (x, in [0, pi]) and azimuth (y, in [0, 2 pi)) of a unit local direction.
inline Vector2 latLongAngles(Dir const& local) noexcept {
    float const theta = std::acos(std::clamp(local.z, -1.f, 1.f));
    float phi = std::atan2(local.y, local.x);
    if (phi < 0.f) {
        phi += TWO_PI;
    }
    return {theta, phi};
}

// The part of the full frame that the output image covers, in pixels of the full frame.
struct Region {
    Vector2 offset;
    Vector2 size;

    Region(Pixel const imageSize, CameraData const& data) noexcept
        : offset(float(imageSize.x) * data.regionStart.x, float(imageSize.y) * data.regionStart.y),
          size(data.regionEnd - data.regionStart) {}

    // The full-frame position of an image position.
    Vector2 toFrame(Vector2 const& image) const noexcept {
        return {offset.x + size.x * image.x, offset.y + size.y * image.y};
    }

    // The image position of a full-frame position.
    Vector2 toImage(Vector2 const& frame) const noexcept {
        return {(frame.x - offset.x) / size.x, (frame.y - offset.y) / size.y};
    }
};

} // namespace Panorama

} // namespace Tessra
