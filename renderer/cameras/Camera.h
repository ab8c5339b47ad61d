#pragma once

#include "base/common/Iterator.h"
#include "base/common/Object.h"
#include "base/math/Pixel.h"
#include "base/math/Vector2.h"
#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Bucket.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/Ray.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra::Abstract {

// The camera of a render session: turns image samples into rays and world points into image
// positions, sensor responses and pixel footprints. A camera is built once per frame and only read
// afterwards, from every rendering thread at once.
//
// Times are in [0, 1] over the shutter interval. Image positions are continuous pixel coordinates
// of the output image: pixel (i, j) covers [i, i + 1) x [j, j + 1), and growing y goes towards the
// camera's up direction. Lens samples are in [0, 1)^2; (0.5, 0.5) is the centre of a circular lens.
class Camera : public Noncopyable, public Polymorphic {
public:
    // The camera ray of each sample i < count, for image position imagePositions[i] at time times[i]
    // through lens sample lensSamples[i], with its colour weight: (1, 1, 1, 1) for an ordinary ray,
    // zero when the camera has no ray for the sample.
    virtual void getRays(Iterator<float const> times, Iterator<Vector2 const> imagePositions,
                         Iterator<Vector2 const> lensSamples, int count, Iterator<WideRGB> weights,
                         Iterator<LimitedRay> rays) const = 0;

    // The image position at which the camera sees the point; it may lie outside the image.
    virtual Vector2 unproject(float time, Pos const& point, Vector2 const& lensSample) const = 0;

    // For light tracing: the ray from the camera towards the point, the point's image position as
    // unproject gives it, and the sensor importance along that ray.
    virtual WideRGB sensorResponse(float time, Pos const& point, Vector2 const& lensSample, Ray& ray,
                                   Vector2& imagePosition) const = 0;

    // Whether the camera rays fan out from a viewpoint.
    virtual bool isPerspective() const = 0;

    // The size in scene units of one pixel's footprint at the point; with a normal, as seen on a
    // surface of that orientation. Only the perspective cameras read `fallback`.
    virtual float pixelToWorldRatio(float time, Pos const& point, Dir const* normal, float fallback) const = 0;

    // False only when the box is certainly outside everything the camera sees at the time.
    virtual bool intersectsFrustum(float time, BoundingBox<Pos> const& box) const = 0;

    // The output image size in pixels.
    Pixel getImageSize() const noexcept { return mImageSize; }

    // The pixel rectangle the camera was made for; an empty rectangle is stored as the whole image.
    Bucket const& getBucket() const noexcept { return mBucket; }

protected:
    Camera() = default;
    Camera(Pixel imageSize, Bucket const& bucket) noexcept;

    Pixel mImageSize;
    Bucket mBucket;
};

} // namespace Tessra::Abstract
