/*
 * Replaces a group's displaced triangles with a subdivided and displaced mesh, as one step that
 * either completes or is undone. The constructor turns settings into an edge limit and a camera.
 * For a group, the manager picks the instance that sets the level of detail, backs up what will
 * change, and runs the subdivision loop, the displacement and the copy back to primitives. The
 * steps poll the run state; a stop or an exception leads to the backup being restored, and the
 * list of displaced triangles is released only after success.
 */
#include "renderer/scene/displacement/DisplacementManager.h"

#include "base/thread/Scheduler.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/cameras/Camera.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/cameras/Cameras.h"
#include "renderer/frame/RunState.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/displacement/BaseMesh.h"
#include "renderer/scene/displacement/Context.h"
#include "renderer/scene/displacement/CopyBack.h"
#include "renderer/scene/displacement/EdgeSubdivision.h"
#include "renderer/scene/displacement/MapEvaluation.h"
#include "renderer/scene/displacement/MeshSampling.h"
#include "renderer/scene/displacement/Triangulation.h"
#include "renderer/scene/displacement/WaterLevel.h"
#include "renderer/scene/geometry/primitives/Primitive.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace Tessra {

namespace {

// What the pass changes in a group, kept so that a stopped or failed pass can put it back.
class GroupBackup : public Noncopyable {
public:
    // Must be made before the pass touches the group, since the sizes and pool position recorded
    // here mark what counts as new.
    explicit GroupBackup(GeometryGroup& group)
        : mGroup(group),
          mVertices(group.vertices),
          mNormals(group.normals),
          mMapCoordCount(group.mapCoords.size()),
          mMapCoordIndexCount(group.mapCoordIndices.size()),
          mPrimitiveCount(group.primitives.size()),
          mPoolPosition(group.pool.fillPosition()) {}

    // Puts the group back as it was when the backup was made.
    void restore() noexcept {
        // Swapping hands the saved arrays back without copying them.
        mGroup.vertices.swap(mVertices);
        mGroup.normals.swap(mNormals);
        // Cutting back to the old size undoes appends only, so the pass must not alter existing
        // map coordinates or indices.
        mGroup.mapCoords.setSize(mMapCoordCount);
        mGroup.mapCoordIndices.setSize(mMapCoordIndexCount);
        // The new primitives live in the group's pool, so they must be destroyed before the rewind
        // gives their memory up for reuse.
        for (std::int32_t i = mPrimitiveCount; i < mGroup.primitives.size(); ++i) {
            std::destroy_at(mGroup.primitives[i]);
        }
        mGroup.primitives.setSize(mPrimitiveCount);
        mGroup.pool.rewind(mPoolPosition);
    }

private:
    GeometryGroup& mGroup;
    // Vertices and normals are kept whole, so changes to existing entries can be undone too.
    Stack<Pos> mVertices;
    Stack<Dir> mNormals;
    std::int32_t mMapCoordCount;
    std::int32_t mMapCoordIndexCount;
    std::int32_t mPrimitiveCount;
    MemoryPool::FillPosition mPoolPosition;
};

const String& outOfMemoryText() {
    static const String text(
        " There is not enough system memory to process displacement at current settings. Stopping render.");
    return text;
}

// Steps 3 to 8 of the pass on a group with a usable instance.
void displaceGroup(DisplacementManager& manager, GeometryGroup& group, RunState const& runState, const AffineTm& tm) {
    using namespace Displacement;
    // The context keeps a pointer to the mesh, so the mesh is declared first and outlives it.
    Mesh<unsigned int> mesh;
    Context<unsigned int> context(manager, tm, mesh, group, group.instances.size() > 1, runState);
    copyBaseMeshToDisplacementMesh(context);
    // Each round selects edges, splits them, evaluates the map at the new vertices and then
    // triangulates the faces. The loop ends when no further round is asked for, at the iteration
    // limit, or at a stop, which is checked between the steps to keep the delay short.
    for (int iteration = 0; iteration < manager.maxIterations && context.running(); ++iteration) {
        if (!evaluateEdgesForSubdivision(context) || !context.running()) {
            break;
        }
        splitEdges(context);
        if (!context.running()) {
            break;
        }
        evalDisplacementMapForNewVertices(context);
        if (!context.running()) {
            break;
        }
        triangulateFaces(context);
    }
    if (context.running()) {
        displaceVertices(context);
    }
    if (context.hasWaterLevel) {
        processWaterLevel(context);
    }
    // Called even after a stop, because it checks the run state itself and returns at once; the
    // caller then restores the group.
    copyDisplacementMeshToBaseMesh(context);
}

} // namespace

// Members are initialized in the order of their declaration, so projected must stay declared
// before maxSize, which reads it to choose between the screen and world limits.
DisplacementManager::DisplacementManager(const Abstract::Settings& settings, const CameraData& cameraData,
                                         Scheduler& scheduler)
    : scheduler(scheduler),
      projected(settings.value<SettingId::GeometryDisplaceSubdivType>() == DisplaceSubdivType::Projected),
      maxSize(projected ? settings.value<SettingId::GeometryDisplaceMaxSizeScreen>()
                        : settings.value<SettingId::GeometryDisplaceMaxSizeWorld>()),
      imageSize(settings.getImageSize()),
      cameraPosition(cameraData.origin.isStatic() ? cameraData.origin.staticValue() : cameraData.origin.sample(0)),
      outOfFrustumMultiplier(settings.value<SettingId::GeometryDisplaceMaxSizeScreenOutFrustumMultiplier>()),
      smoothNormals(settings.value<SettingId::GeometryDisplaceSmoothNormals>()),
      filterMap(settings.value<SettingId::GeometryDisplaceFilterMap>()) {
    // Created in the body because the camera member is declared before imageSize, which would not
    // be set yet in the initializer list.
    camera = createCamera(imageSize, settings.getRenderRegion(), cameraData, true, nullptr);
}

// Defined here, where the camera type is complete, because the header only forward-declares it and
// the owning pointer has to delete it.
DisplacementManager::~DisplacementManager() = default;

unsigned long DisplacementManager::grainFor(const std::uint64_t count) const {
    // At least one worker is assumed, to avoid dividing by zero. With 8 workers, 40 elements give
    // 5, raised to 10; 8000 give 1000; and 1000000 give 125000, lowered to 10000.
    const std::uint64_t workers = std::uint64_t(std::max(1, scheduler.parallelWorkerThreadsCount()));
    return (unsigned long)std::max<std::uint64_t>(10, std::min<std::uint64_t>(10000, count / workers));
}

void DisplacementManager::doDisplacement(GeometryGroup& group, RunState& runState, Abstract::Logger* const logger) {
    if (!runState.isRunning()) {
        return;
    }
    const Optional<AffineTm> tm = Displacement::resolveMostDetailedInstance(group, cameraPosition);
    // Without a usable instance the group keeps its displaced triangles and is not marked changed.
    if (!tm) {
        return;
    }
    try {
        // Made inside the outer try, so running out of memory while copying the arrays is handled
        // like a failure in the pass; the group is still untouched then.
        GroupBackup backup(group);
        try {
            displaceGroup(*this, group, runState, *tm);
        } catch (...) {
            // Restores for any exception and rethrows; the outer handler deals with exhausted
            // memory, and the rest reach the caller.
            backup.restore();
            throw;
        }
        // A stopped pass returns normally with a partial result, so the state is checked again
        // before the result is accepted.
        if (!runState.isRunning()) {
            backup.restore();
            return;
        }
    } catch (const std::bad_alloc&) {
        if (logger) {
            logger->log(LogMessage(LogMessage::Type::Error, LogMessage::ID_DISPLACEMENT_OUT_OF_MEMORY,
                                   outOfMemoryText(), String()));
        }
        // Other work that polls this run state sees the cancellation too.
        runState.store(RunState::CANCELLED);
        return;
    }
    // Reached only after a full pass, when the new primitives stand in for these triangles.
    group.displacedTriangles.dealloc();
    group.primitivesChanged = true;
}

namespace Displacement {

Optional<AffineTm> resolveMostDetailedInstance(GeometryGroup& group, const Pos& cameraPosition) {
    Optional<AffineTm> best;
    float bestScore = 0.f;
    for (const SceneInstance* const instance : group.instances) {
        if (!instance->isRenderable()) {
            continue;
        }
        const AffineTm tm = objectToWorldAt(*instance, 0.f);
        // The distance is measured to the instance's origin, the translation column, not to its
        // geometry. The vector's sign does not matter, as only its square is used.
        const Dir toCamera(tm[0][3] - cameraPosition.x, tm[1][3] - cameraPosition.y, tm[2][3] - cameraPosition.z);
        // A mean scale of 2 at distance 10 scores 0.02, while a scale of 1 at distance 5 scores
        // 0.04 and wins.
        const float score = meanRowLength(tm) / dot(toCamera, toCamera);
        // The strict comparison also rejects a NaN score, which a zero scale at the camera's own
        // position would give.
        if (score > bestScore) {
            bestScore = score;
            best = tm;
        }
    }
    return best;
}

} // namespace Displacement

} // namespace Tessra
