#include "renderer/raytracing/embree/EmbreeCommit.h"

#include "base/common/Exception.h"
#include "renderer/raytracing/embree/EmbreeDevice.h"
#include "renderer/raytracing/embree/EmbreeSegment.h"

namespace Tessra {

RTCScene newScene(EmbreeSceneFlags const& flags) {
    RTCScene const scene = rtcNewScene(EmbreeDevice::get());
    EmbreeDevice::checkError("creating a scene");
    if (!scene) {
        throw Exception("EMBREE: a scene could not be created.");
    }
    EmbreeDevice::sceneCreated();
    // Queries that decide every candidate hit set the context's filter (see closestHit): Embree
    // honours it only in scenes made with this flag, on top of the session's flags.
    rtcSetSceneFlags(scene, RTCSceneFlags(flags.flags | RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION));
    rtcSetSceneBuildQuality(scene, flags.quality);
    return scene;
}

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
