#pragma once

#include "renderer/cameras/PanoramaCamera.h"

namespace Tessra {

// A full turn around the camera's up axis projected onto a cylinder of radius 1 and height `height`
// around it: x runs once around the axis starting behind the camera, the middle row is horizontal and
// rows above it look up; the image centre looks forward.
class CylindricalCamera : public PanoramaCamera {
public:
    CylindricalCamera(Pixel imageSize, Bucket const& bucket, CameraData const& data);

    void getRays(Iterator<float const> times, Iterator<Vector2 const> imagePositions, Iterator<Vector2 const> lensSamples,
                 int count, Iterator<WideRGB> weights, Iterator<LimitedRay> rays) const override;

    // Directions close to the axis are projected as if they were at least 0.1 away from it, which
    // bounds the result.
    Vector2 unproject(float time, Pos const& point, Vector2 const& lensSample) const override;

    // The importance is 1 / (pixel count x solid angle of a pixel) in the point's direction.
    WideRGB sensorResponse(float time, Pos const& point, Vector2 const& lensSample, Ray& ray,
                           Vector2& imagePosition) const override;

    float pixelToWorldRatio(float time, Pos const& point, Dir const* normal, float fallback) const override;

    // False when the image positions of the box's corners lie wholly beside the bucket.
    bool intersectsFrustum(float time, BoundingBox<Pos> const& box) const override;

private:
    struct Projection {
        Vector2 imagePosition;
        // The distance of the unit direction from the axis, at least 0.1.
        float radius;
    };

    Projection project(float time, Pos const& point) const noexcept;

    float mHeight;
    // The angle that one pixel subtends: the root of its azimuth and height spans.
    float mFootprint;
};

} // namespace Tessra
