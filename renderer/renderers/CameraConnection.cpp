/*
 * Projects a light vertex through a drawn lens point onto the image and finds the pixel it
 * contributes to. CameraDraws::from supplies the random numbers, and connectToCamera uses them for
 * the lens and the filter offset.
 */
#include "renderer/renderers/CameraConnection.h"

#include "renderer/cameras/Camera.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/renderers/Splatting.h"
#include "renderer/denoising/ImagePreFilters.h"
#include "renderer/structs/Ray.h"

namespace Tessra {

CameraDraws CameraDraws::from(Abstract::PixelSampler& sampler) {
    CameraDraws draws;
    sampler.getR2(RandomId::Camera, 1, &draws.lens);
    sampler.getR2(RandomId::Filter, 1, &draws.filter);
    return draws;
}

std::optional<CameraConnection> connectToCamera(Abstract::Camera const& camera,
                                                Abstract::ImagePreFilter const& preFilter, Bucket const& region,
                                                CameraDraws const& draws, float const time, Pos const& position) {
    CameraConnection connection;
    Ray cameraRay;
    Vector2 imagePosition;
    connection.importance = camera.sensorResponse(time, position, draws.lens, cameraRay, imagePosition);
    Vector2 const offset = preFilter.sample(draws.filter);
    // The filter offset only chooses the pixel; importance, direction and distance stay those of
    // the unshifted projection.
    if (!Splatting::pixelAt(Vector2(imagePosition.x + offset.x, imagePosition.y + offset.y), region,
                            connection.pixel)) {
        return std::nullopt;
    }
    // The camera ray leaves the lens, so its direction is negated to point from the vertex. Both
    // lines need the ray that sensorResponse filled in.
    connection.toCamera = -cameraRay.direction;
    connection.distance = length(position - cameraRay.origin);
    return connection;
}

} // namespace Tessra
