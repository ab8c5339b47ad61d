#pragma once

#include <embree3/rtcore.h>

namespace Tessra {

struct EmbreeSceneFlags;

// A new empty scene on the process's device with the session's flags and build quality; throws
// when Embree cannot make one.
RTCScene newScene(EmbreeSceneFlags const& flags);

// Commits the scene (Embree builds it on its own worker threads) and checks the device's error
// state: an out-of-memory commit throws Tessra::Exception instead of leaving geometry out.
void commitScene(RTCScene scene);

// A buffer that Embree made for a geometry; throws when Embree could not make it.
void* checkedBuffer(void* buffer);

// Releases the creator's reference to a geometry when it leaves scope; a scene it was attached to
// holds its own.
class GeometryGuard {
public:
    explicit GeometryGuard(RTCGeometry geometry) noexcept : mGeometry(geometry) {}
    ~GeometryGuard() {
        if (mGeometry) {
            rtcReleaseGeometry(mGeometry);
        }
    }
    GeometryGuard(GeometryGuard const&) = delete;
    GeometryGuard& operator=(GeometryGuard const&) = delete;

private:
    RTCGeometry mGeometry;
};

} // namespace Tessra
