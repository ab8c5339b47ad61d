#pragma once

#include "renderer/cameras/PanoramaCamera.h"

namespace Tessra {

// A stereo latitude-longitude panorama for headsets: the rows up to the middle of the image hold the
// full panorama of the eye displaced along +right, the rows above it that of the other eye. Each ray
// starts half the eye separation beside the camera position, perpendicular to its own direction, so
// every viewing direction has correct stereo; the separation fades out towards the poles. unproject
// and sensorResponse use the first eye's panorama, seen from the point between the eyes.
class VrCamera : public LatLongCamera {
public:
    VrCamera(Pixel imageSize, Bucket const& bucket, CameraData const& data);

    void getRays(Iterator<float const> times, Iterator<Vector2 const> imagePositions, Iterator<Vector2 const> lensSamples,
                 int count, Iterator<WideRGB> weights, Iterator<LimitedRay> rays) const override;

    float pixelToWorldRatio(float time, Pos const& point, Dir const* normal, float fallback) const override;

private:
    // The unit up vector of the eye offsets.
    AnimatedType<Dir> mRoll;
    float mConvergenceDistance;
    float mEyeSeparation;
    float mPivotOffset;
};

} // namespace Tessra
