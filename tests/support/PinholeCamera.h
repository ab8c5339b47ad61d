#pragma once

#include "renderer/cameras/Camera.h"
#include "tests/support/PinholeFootprint.h"

#include <limits>

namespace Tessra::Testing {

// A pinhole camera at `origin` looking down -z with a 90 degree field of view across the image
// width; every ray has weight `weight`. Its footprint is that of the renderer's perspective camera
// (pinholeFootprint); it answers no sensor queries.
class PinholeCamera : public Abstract::Camera {
public:
    PinholeCamera(Pixel const imageSize, Pos const& origin, WideRGB const& weight = WideRGB(1.f))
        : Camera(imageSize, Bucket()), mOrigin(origin), mWeight(weight) {}

    void getRays(Iterator<float const>, Iterator<Vector2 const> const positions, Iterator<Vector2 const>,
                 int const count, Iterator<WideRGB> const weights, Iterator<LimitedRay> const rays) const override {
        float const scale = 2.f / float(mImageSize.x);
        for (int i = 0; i < count; ++i) {
            Vector2 const p = positions[i];
            Dir const direction = normalize(Dir((p.x - 0.5f * float(mImageSize.x)) * scale,
                                                (p.y - 0.5f * float(mImageSize.y)) * scale, -1.f));
            rays[i] = LimitedRay(Ray(mOrigin, direction), 0.f, std::numeric_limits<float>::infinity());
            weights[i] = mWeight;
        }
    }
    Vector2 unproject(float, Pos const&, Vector2 const&) const override { return Vector2(); }
    WideRGB sensorResponse(float, Pos const&, Vector2 const&, Ray&, Vector2&) const override { return WideRGB(); }
    bool isPerspective() const override { return true; }
    float pixelToWorldRatio(float, Pos const& point, Dir const* const normal, float) const override {
        return pinholeFootprint(mOrigin, mImageSize.x, point, normal);
    }
    bool intersectsFrustum(float, BoundingBox<Pos> const&) const override { return true; }

private:
    Pos mOrigin;
    WideRGB mWeight;
};

} // namespace Tessra::Testing
