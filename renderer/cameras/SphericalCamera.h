#pragma once

#include "renderer/cameras/PanoramaCamera.h"

namespace Tessra {

// The full sphere of directions around the camera position as a latitude-longitude panorama: x runs
// once around the up axis starting behind the camera, y from straight down (the first row) to
// straight up (the last); the image centre looks forward.
class SphericalCamera : public LatLongCamera {
public:
    SphericalCamera(Pixel imageSize, Bucket const& bucket, CameraData const& data);

    void getRays(Iterator<float const> times, Iterator<Vector2 const> imagePositions, Iterator<Vector2 const> lensSamples,
                 int count, Iterator<WideRGB> weights, Iterator<LimitedRay> rays) const override;

    float pixelToWorldRatio(float time, Pos const& point, Dir const* normal, float fallback) const override;
};

} // namespace Tessra
