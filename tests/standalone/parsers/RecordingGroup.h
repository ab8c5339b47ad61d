/*
 * Stands in for a real geometry group when parsers are tested. The getters hand out references to
 * the public stacks, so what a parser appends is at once visible to the test, while triangles
 * arrive through addPrimitive and are stored by value. Instances are ignored, and asArray makes
 * index triplets comparable.
 */
#pragma once

#include "renderer/api/IGeometryGroup.h"
#include "renderer/api/Logger.h"
#include "renderer/api/LogMessage.h"
#include "renderer/scene/PrimitiveData.h"
#include "tests/support/RecordingLogger.h"

#include <array>
#include <string>
#include <vector>

namespace Tessra::Testing {

// A geometry group that keeps copies of the triangles it is given; it builds no primitives.
class RecordingGroup : public IGeometryGroup {
public:
    Stack<Pos>& getVertices() override { return vertices; }
    Stack<Dir>& getNormals() override { return normals; }
    Stack<Pos>& getMapCoords() override { return mapCoords; }
    Stack<std::int32_t>& getMapCoordIndices() override { return mapCoordIndices; }

    Abstract::Primitive* addPrimitive(Abstract::PrimitiveData const& data) override {
        // Data of another primitive type is dropped silently and doesn't count in numPrimitives().
        if (auto const* const triangle = dynamic_cast<TriangleData const*>(&data)) {
            triangles.push_back(*triangle);
        }
        // Null even for a stored triangle, so a caller must not use the result.
        return nullptr;
    }
    std::int32_t numPrimitives() const override { return std::int32_t(triangles.size()); }
    Abstract::Primitive* getNthPrimitive(std::int32_t) const override { return nullptr; }
    // Vertices, normals and map coordinates stay in place.
    void deleteAllPrimitives() override { triangles.clear(); }

    IInstance* addInstance(AnimatedType<AffineTm> const&, void*, Abstract::InstanceData*) override { return nullptr; }
    std::int32_t numInstances() const override { return 0; }
    void deleteAllInstances() override {}

    void setMapChannelCount(std::int32_t const count) override { mapChannelCount = count; }
    std::int32_t getMapChannelCount() const override { return mapChannelCount; }

    Stack<Pos> vertices;
    Stack<Dir> normals;
    Stack<Pos> mapCoords;
    Stack<std::int32_t> mapCoordIndices;
    // Stays -1 until a count is set, which tells "never set" from a count of 0.
    std::int32_t mapChannelCount = -1;
    std::vector<TriangleData> triangles;
};

// A triplet as a standard array, which tests can compare and print.
inline std::array<std::int32_t, 3> asArray(StaticArray<std::int32_t, 3> const& triplet) {
    return {triplet[0], triplet[1], triplet[2]};
}

} // namespace Tessra::Testing
