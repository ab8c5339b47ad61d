/*
 * Stores the image size and rectangle; a rectangle empty or reversed on even one axis becomes the
 * whole image.
 */
#include "renderer/cameras/Camera.h"

namespace Tessra::Abstract {

Camera::Camera(Pixel const imageSize, Bucket const& bucket) noexcept : mImageSize(imageSize), mBucket(bucket) {
    if (bucket.start.x >= bucket.end.x || bucket.start.y >= bucket.end.y) {
        mBucket = Bucket(Pixel(0, 0), imageSize);
    }
}

} // namespace Tessra::Abstract
