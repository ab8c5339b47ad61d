#pragma once

#include "base/common/AutoPtr.h"
#include "bench/renderer/support/RoomScene.h"
#include "renderer/components/cameras/Camera.h"
#include "renderer/components/cameras/PerspectiveCamera.h"
#include "tests/support/PinholeFootprint.h"

#include <limits>
#include <numbers>

namespace Tessra::Bench {

// A pinhole camera at the room's eye looking down -z with a 90 degree field of view.
class BenchCamera : public Abstract::Camera {
public:
    explicit BenchCamera(Pixel const imageSize) : Camera(imageSize, Bucket()) {}

    void getRays(Iterator<float const>, Iterator<Vector2 const> const positions, Iterator<Vector2 const>,
                 int const count, Iterator<WideRGB> const weights, Iterator<LimitedRay> const rays) const override {
        for (int i = 0; i < count; ++i) {
            Dir const direction = cameraDirection(positions[i].x, positions[i].y, mImageSize.x, mImageSize.y);
            rays[i] = LimitedRay(Ray(EYE, direction), 0.f, std::numeric_limits<float>::infinity());
            weights[i] = WideRGB(1.f);
        }
    }
    Vector2 unproject(float, Pos const&, Vector2 const&) const override { return Vector2(); }
    WideRGB sensorResponse(float, Pos const&, Vector2 const&, Ray&, Vector2&) const override { return WideRGB(); }
    bool isPerspective() const override { return true; }
    float pixelToWorldRatio(float, Pos const& point, Dir const* const normal, float) const override {
        return Testing::pinholeFootprint(EYE, mImageSize.x, point, normal);
    }
    bool intersectsFrustum(float, BoundingBox<Pos> const&) const override { return true; }
};

// The renderer's own pinhole camera with the view of BenchCamera; it also answers the sensor
// queries of light tracing.
inline AutoPtr<Abstract::Camera> makeRoomPerspectiveCamera(Pixel const imageSize) {
    CameraData data;
    data.createPerspective(AnimatedType<Pos>(EYE), AnimatedType<Pos>(Pos(EYE.x, EYE.y, EYE.z - 1.f)),
                           AnimatedType<Dir>(Dir(0.f, 1.f, 0.f)), AnimatedType<float>(std::numbers::pi_v<float> / 2.f));
    return makeAutoPtr<PerspectiveCamera<NoDof>>(imageSize, Bucket(), data);
}

} // namespace Tessra::Bench
