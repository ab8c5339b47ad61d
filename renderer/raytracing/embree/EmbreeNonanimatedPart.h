#pragma once

#include "base/common/Array.h"
#include "base/common/Object.h"
#include "renderer/structs/BoundingBox.h"

#include <embree3/rtcore.h>

#include <map>

namespace Tessra {

class EmbreeMesh;
struct EmbreeSceneFlags;

// The flattened meshes of a motion-blurred scene: one world-space scene of their own, entered into
// every segment scene as a user geometry of one item, so that they are not copied per segment.
class EmbreeNonanimatedPart : public Polymorphic, public Noncopyable {
public:
    explicit EmbreeNonanimatedPart(EmbreeSceneFlags const& flags);
    ~EmbreeNonanimatedPart() override;

    // Adds the part's user geometry to the scene.
    void addToScene(RTCScene scene);
    // Detaches the part's user geometry from every scene it was added to.
    void detachAll() noexcept;
    void commit();
    // Forgets the mesh's box.
    void objectDeleted(EmbreeMesh const* mesh) noexcept { meshBoxes.erase(mesh); }

    static void boundsFunc(RTCBoundsFunctionArguments const* args);
    static void nonanimatedPartIntersectFunc(RTCIntersectFunctionNArguments const* args);
    static void nonanimatedPartOccludedFunc(RTCOccludedFunctionNArguments const* args);

    std::map<RTCScene, unsigned> sceneIds;
    std::map<EmbreeMesh const*, BoundingBox<Pos>> meshBoxes;
    // The mesh of each geometry id of the part's scene (null where no mesh has that id).
    Array<EmbreeMesh const*> meshesById;
    RTCScene scene;
};

} // namespace Tessra
