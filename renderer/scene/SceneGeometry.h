#pragma once

#include "base/common/Stack.h"
#include "renderer/api/IGeometryGroup.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/MemoryPool.h"

#include <cstdint>

namespace Tessra {

class Scene;
class SceneInstance;

namespace Abstract {
class Logger;
}

// A geometry group: shared arrays in the group's space, the primitives made from the host's
// descriptions (in the group's memory pool), the displaced-triangle descriptions waiting for the
// displacement pass, and the instances. The render side reads the fields directly.
class GeometryGroup : public IGeometryGroup, public Noncopyable {
public:
    GeometryGroup(Scene* scene, std::int32_t id);
    ~GeometryGroup() override;

    Stack<Pos>& getVertices() override { return vertices; }
    Stack<Dir>& getNormals() override { return normals; }
    Stack<Pos>& getMapCoords() override { return mapCoords; }
    Stack<std::int32_t>& getMapCoordIndices() override { return mapCoordIndices; }

    Abstract::Primitive* addPrimitive(Abstract::PrimitiveData const& data) override;
    std::int32_t numPrimitives() const override { return primitives.size(); }
    Abstract::Primitive* getNthPrimitive(std::int32_t index) const override { return primitives[index]; }
    void deleteAllPrimitives() override;

    IInstance* addInstance(AnimatedType<AffineTm> const& tm, void* sourceNode, Abstract::InstanceData* data) override;
    std::int32_t numInstances() const override { return instances.size(); }
    void deleteAllInstances() override;

    void setMapChannelCount(std::int32_t count) override { mapChannelCount = count; }
    std::int32_t getMapChannelCount() const override { return mapChannelCount; }

    // Checks every index that came from the host's files against the arrays they point into:
    // vertex, normal and map-coordinate indices of the primitives and of the displaced triangles,
    // and the material ids. A primitive with a bad index is dropped, and one error for the group
    // goes to the logger (when there is one). Returns the number dropped. The frame preparation
    // runs it once per frame before it builds the acceleration structures, so that no ray reads
    // outside an array.
    int validateIndices(Abstract::Logger* logger);

    Scene* scene;
    Stack<DisplacedTriangleData> displacedTriangles;
    bool primitivesChanged = true;
    bool materialsChanged = true;
    bool instancesChanged = true;
    Stack<Abstract::Primitive*> primitives;
    Stack<SceneInstance*, HybridAllocator<SceneInstance*, 4>> instances;
    Stack<Pos> vertices;
    Stack<Dir> normals;
    Stack<Pos> mapCoords;
    Stack<std::int32_t> mapCoordIndices;
    MemoryPool pool;
    BoundingBox<Pos> objectBox = BoundingBox<Pos>::empty();
    BoundingBox<Pos> worldBox = BoundingBox<Pos>::empty();
    std::int32_t id;
    // The largest translation of the instances, at least 0.1; set by the ray-tracing core.
    float maxInstanceTranslation = 0.1f;
    // Mapping channels per corner; -1 until the host sets it.
    std::int32_t mapChannelCount = -1;

private:
    template <typename T>
    Abstract::Primitive* place(T&& primitive);
};

} // namespace Tessra
