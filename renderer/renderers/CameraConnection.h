#pragma once

#include "base/math/Pixel.h"
#include "base/math/Vector2.h"
#include "renderer/structs/Bucket.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/WideRGB.h"

#include <optional>

namespace Tessra {

namespace Abstract {
class Camera;
class ImagePreFilter;
class PixelSampler;
} // namespace Abstract

// The numbers that connecting a light vertex to the camera draws from the vertex's sampler: a lens
// position, then a pre-filter offset.
struct CameraDraws {
    Vector2 lens;
    Vector2 filter;

    // Draws both. An engine draws them for every vertex it offers to the camera, whether it
    // connects or not, so that the path's later numbers never depend on the connection.
    static CameraDraws from(Abstract::PixelSampler& sampler);
};

// How the camera sees a light vertex: the pixel the vertex lands in and what the sensor answers.
struct CameraConnection {
    Pixel pixel;
    // The sensor's response through the drawn lens point; its area density in w.
    WideRGB importance;
    // From the vertex towards that lens point, and the distance to it.
    Dir toCamera;
    float distance = 0.f;

    // The falloff of the connection: 1 / distance^2 for a perspective camera, 1 for one whose
    // rays are parallel.
    float falloff(bool const perspective) const noexcept { return perspective ? 1.f / (distance * distance) : 1.f; }
};

// Connects the light vertex at `position` (shutter time `time`) to the camera through the lens
// point of `draws`, offset on the image by the pre-filter. Empty when the offset image position
// falls outside `region` (inside the splatting plane) or is not finite. Visibility is the
// caller's: the connection casts no ray.
std::optional<CameraConnection> connectToCamera(Abstract::Camera const& camera,
                                                Abstract::ImagePreFilter const& preFilter, Bucket const& region,
                                                CameraDraws const& draws, float time, Pos const& position);

} // namespace Tessra
