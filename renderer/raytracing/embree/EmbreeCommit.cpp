#include "renderer/raytracing/embree/EmbreeCommit.h"

#include "base/common/Exception.h"
#include "renderer/raytracing/embree/EmbreeDevice.h"

namespace Tessra {

void commitScene(RTCScene const scene) {
    rtcCommitScene(scene);
    EmbreeDevice::checkError("building the scene");
}

void* checkedBuffer(void* const buffer) {
    EmbreeDevice::checkError("allocating a geometry buffer");
    if (!buffer) {
        throw Exception("EMBREE: a geometry buffer could not be allocated.");
    }
    return buffer;
}

} // namespace Tessra
