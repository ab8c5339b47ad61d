#include "renderer/raytracing/embree/EmbreeSceneBuilder.h"

#include "base/string/StringUtils.h"
#include "base/string/ToStr.h"
#include "base/system/Resources.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/raytracing/GeometryFrame.h"
#include "renderer/raytracing/embree/EmbreeDevice.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "renderer/scene/geometry/primitives/Triangle.h"
#include "renderer/stats/Stats.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <typeinfo>

namespace Tessra {

namespace {

int sampleCount(Abstract::Primitive const* const primitive) noexcept {
    return static_cast<AnimatedTriangle const*>(primitive)->vertexIndices.sampleCount();
}

// Rewrites the group's primitives as static triangles, then animated triangles (by their number of
// time samples), then the others, each part otherwise in the group's order; returns the counts of
// the first two parts.
void sortByKind(GeometryGroup& group, int& staticCount, int& animatedCount) {
    Stack<Abstract::Primitive*>& primitives = group.primitives;
    auto const isStatic = [](Abstract::Primitive const* p) { return typeid(*p) == typeid(Triangle); };
    auto const isAnimated = [](Abstract::Primitive const* p) { return typeid(*p) == typeid(AnimatedTriangle); };
    Abstract::Primitive** const begin = primitives.data();
    Abstract::Primitive** const end = begin + primitives.size();
    Abstract::Primitive** const middle = std::stable_partition(begin, end, isStatic);
    Abstract::Primitive** const rest = std::stable_partition(middle, end, isAnimated);
    std::stable_sort(middle, rest, [](Abstract::Primitive const* a, Abstract::Primitive const* b) {
        return sampleCount(a) < sampleCount(b);
    });
    staticCount = int(middle - begin);
    animatedCount = int(rest - middle);
}

// Whether any instance of the group moves: then the accelerator's motion segments follow its
// number of transform keys.
bool markMotion(GeometryGroup const& group, EmbreeSegmentContext& segment) noexcept {
    for (SceneInstance const* const instance : group.instances) {
        if (instance->objectToWorld.sampleCount() >= 2) {
            segment.count = instance->objectToWorld.sampleCount() - 1;
            return true;
        }
    }
    return false;
}

// Adds a changed group to the accelerator: its static triangles as one instanced mesh (or, when
// instancing saves too little and nothing moves, one mesh per renderable instance), its animated
// triangles as one instanced mesh per number of time samples, and every other primitive as a
// record per instance.
void addGroup(EmbreeSceneAcc& acc, GeometryGroup* const group, std::int64_t const minInstanceSaving,
              bool const animated) {
    int staticCount = 0;
    int animatedCount = 0;
    sortByKind(*group, staticCount, animatedCount);
    int const instanceCount = group->instances.size();
    auto const addMesh = [&acc, group](int first, int last, SceneInstance const* instance) {
        AutoPtr<EmbreeMesh> mesh = makeAutoPtr<EmbreeMesh>(group, first, last, &acc.segment, instance);
        EmbreeMesh const* const key = mesh.get();
        acc.meshes[key] = std::move(mesh);
    };
    if (staticCount > 0) {
        std::int64_t const saving = std::int64_t(group->primitives.size()) * std::int64_t(instanceCount - 1);
        if (saving > minInstanceSaving || animated) {
            addMesh(0, staticCount, nullptr);
        } else {
            for (SceneInstance const* const instance : group->instances) {
                if (instance->isRenderable()) {
                    addMesh(0, staticCount, instance);
                }
            }
        }
    }
    // One instanced mesh per number of time samples, so that every triangle moves exactly.
    for (int first = staticCount; first < staticCount + animatedCount;) {
        int last = first + 1;
        while (last < staticCount + animatedCount &&
               sampleCount(group->primitives[last]) == sampleCount(group->primitives[first])) {
            ++last;
        }
        addMesh(first, last, nullptr);
        first = last;
    }
    for (int p = staticCount + animatedCount; p < group->primitives.size(); ++p) {
        for (SceneInstance const* const instance : group->instances) {
            acc.records.push(EmbreePrimitive{instance, &acc.segment, group->primitives[p], group});
        }
    }
}

// Reports the accelerator's element count to the statistics and its size to the log.
void reportBuild(GeometryFrame const& frame, EmbreeSceneAcc const& acc) {
    int const elements = acc.numOfInstances();
    if (frame.stats) {
        frame.stats->setSceneStatistic(Statistic::EMBREE_ELEMENTS, std::uint64_t(elements));
    }
    String const text = "EMBREE: Created " + toStr(elements) + " elements, memory usage: " +
                        Str::getFormatted((unsigned long long)std::max<std::int64_t>(EmbreeDevice::memoryUsage(), 0)) +
                        " bytes.";
    if (frame.logger) {
        frame.logger->log(LogMessage(LogMessage::Type::Info, LogMessage::NO_ID, text, String()));
    }
}

} // namespace

bool EmbreeSceneBuilder::isChanged(GeometryGroup const& group) noexcept {
    return group.instancesChanged || group.primitivesChanged || group.displacedTriangles.size() != 0;
}

void EmbreeSceneBuilder::build(GeometryFrame const& frame, EmbreeSceneAcc& acc, bool const rebuildAll) {
    Scene const& scene = frame.scene;
    EmbreeDevice::ErrorLogScope const errorLog(frame.logger);
    std::int64_t const minInstanceSaving = frame.settings.value<SettingId::GeometryMinInstanceSaving>();
    acc.segment.count = 0;

    // A group pointer that left the scene may dangle: it is only looked up, never read.
    auto const isStale = [&scene, rebuildAll](GeometryGroup const* group) {
        return rebuildAll || scene.geometryGroups.find(group) == scene.geometryGroups.end() || isChanged(*group);
    };
    // Drop the meshes and records of groups that left the scene or changed.
    for (auto it = acc.meshes.begin(); it != acc.meshes.end();) {
        if (isStale(it->second->group)) {
            it->second->detachAll();
            if (acc.sharedPart) {
                acc.sharedPart->objectDeleted(it->first);
            }
            it = acc.meshes.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = 0; i < acc.records.size();) {
        if (isStale(acc.records[i].group)) {
            acc.records[i] = acc.records.back();
            acc.records.pop();
        } else {
            ++i;
        }
    }

    // Add the changed groups anew; every group's instances set the motion segments.
    for (GeometryGroup* const group : scene.geometryGroups) {
        bool const animated = markMotion(*group, acc.segment);
        if (rebuildAll || isChanged(*group)) {
            addGroup(acc, group, minInstanceSaving, animated);
        }
    }

    acc.build(frame.settings, frame.logger);
    reportBuild(frame, acc);
}

} // namespace Tessra
