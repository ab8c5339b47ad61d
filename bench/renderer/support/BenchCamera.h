#pragma once

#include "base/common/AutoPtr.h"
#include "bench/renderer/support/RoomScene.h"
#include "renderer/cameras/PerspectiveCamera.h"

#include <numbers>

namespace Tessra::Bench {

// The renderer's own pinhole camera with the view of Testing::PinholeCamera at the room's eye; it
// also answers the sensor queries of light tracing.
inline AutoPtr<Abstract::Camera> makeRoomPerspectiveCamera(Pixel const imageSize) {
    CameraData data;
    data.createPerspective(AnimatedType<Pos>(EYE), AnimatedType<Pos>(Pos(EYE.x, EYE.y, EYE.z - 1.f)),
                           AnimatedType<Dir>(Dir(0.f, 1.f, 0.f)), AnimatedType<float>(std::numbers::pi_v<float> / 2.f));
    return makeAutoPtr<PerspectiveCamera<NoDof>>(imageSize, Bucket(), data);
}

} // namespace Tessra::Bench
