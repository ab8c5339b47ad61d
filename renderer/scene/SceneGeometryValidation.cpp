#include "renderer/scene/SceneGeometry.h"

#include "base/string/ToStr.h"
#include "renderer/api/Logger.h"
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "renderer/scene/geometry/primitives/Triangle.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <typeinfo>

namespace Tessra {

namespace {

// What a triangle's map-coordinate base holds (bits 0-30) when its description had none (-1).
constexpr std::int32_t NO_MAP_COORDS = 0x7FFFFFFF;

// The sizes of a group's arrays that primitives index into.
class IndexLimits {
public:
    explicit IndexLimits(GeometryGroup const& group)
        : mVertices(group.vertices.size()), mNormals(group.normals.size()),
          mMapCoords(group.mapCoords.size()), mMapIndices(group.mapCoordIndices), mChannels(std::max(group.mapChannelCount, 1)) {}

    template <typename T, typename Allocator>
    bool vertices(AnimatedVecI3<T, Allocator> const& indices) const {
        return triplets(indices, mVertices);
    }

    template <typename T, typename Allocator>
    bool normals(AnimatedVecI3<T, Allocator> const& indices) const {
        return triplets(indices, mNormals);
    }

    bool vertices(IndexTriplet const& triplet) const { return inRange(triplet, mVertices); }
    bool normals(IndexTriplet const& triplet) const { return inRange(triplet, mNormals); }

    // A corner's map-coordinate base (without the edge flag): every channel's entry lies in the
    // index list and names an existing mapping coordinate. A group without an index list has no
    // mapping coordinates, and the shading falls back to the local coordinates.
    bool mapBase(std::int32_t const base) const {
        if (base == NO_MAP_COORDS || mMapIndices.size() == 0) {
            return true;
        }
        if (base < 0) {
            return false;
        }
        for (int channel = 0; channel < mChannels; ++channel) {
            std::int64_t const position = std::int64_t(base) + channel;
            if (position >= mMapIndices.size() || !inRange(mMapIndices[int(position)], mMapCoords)) {
                return false;
            }
        }
        return true;
    }

    // Bases as a triangle primitive stores them, the edge flag in bit 31.
    bool packedMapBases(std::int32_t const (&bases)[3]) const {
        for (std::int32_t const base : bases) {
            if (!mapBase(std::int32_t(std::uint32_t(base) & 0x7FFFFFFFu))) {
                return false;
            }
        }
        return true;
    }

    // Bases as a description holds them: -1 for none.
    bool descriptionMapBases(StaticArray<std::int32_t, 3> const& bases) const {
        for (std::int32_t const base : bases) {
            if (base != -1 && !mapBase(base)) {
                return false;
            }
        }
        return true;
    }

private:
    static bool inRange(std::int32_t const index, int const count) { return index >= 0 && index < count; }

    static bool inRange(IndexTriplet const& triplet, int const count) {
        return inRange(triplet[0], count) && inRange(triplet[1], count) && inRange(triplet[2], count);
    }

    template <typename T, typename Allocator>
    static bool triplets(AnimatedVecI3<T, Allocator> const& indices, int const count) {
        if (indices.isStatic()) {
            return inRange(indices.staticValue(), count);
        }
        for (int k = 0; k < indices.sampleCount(); ++k) {
            if (!inRange(indices.sample(k), count)) {
                return false;
            }
        }
        return true;
    }

    int mVertices;
    int mNormals;
    int mMapCoords;
    Stack<std::int32_t> const& mMapIndices;
    int mChannels;
};

bool isValid(Abstract::Primitive const& primitive, IndexLimits const& limits) {
    if (primitive.materialId < 0) {
        return false;
    }
    std::type_info const& type = typeid(primitive);
    if (type == typeid(Triangle)) {
        auto const& triangle = static_cast<Triangle const&>(primitive);
        return limits.vertices(triangle.vertexIndex) && limits.normals(triangle.normalIndex) &&
               limits.packedMapBases(triangle.mapCoordBase);
    }
    if (type == typeid(AnimatedTriangle)) {
        auto const& triangle = static_cast<AnimatedTriangle const&>(primitive);
        return limits.vertices(triangle.vertexIndices) && limits.normals(triangle.normalIndices) &&
               limits.packedMapBases(triangle.mapCoordBase);
    }
    // Spheres and fractal volumes index into nothing.
    return true;
}

bool isValid(DisplacedTriangleData const& triangle, IndexLimits const& limits) {
    return triangle.materialId >= 0 && limits.vertices(triangle.vertexIndices) &&
           limits.normals(triangle.normalIndices) && limits.descriptionMapBases(triangle.mapIndexBase);
}

// Keeps the elements that pass, in order, and hands the others to `remove`; returns how many were
// removed.
template <typename T, typename Allocator, typename Keep, typename Remove>
int removeFailing(Stack<T, Allocator>& stack, Keep const& keep, Remove const& remove) {
    int kept = 0;
    for (int k = 0; k < stack.size(); ++k) {
        if (!keep(stack[k])) {
            remove(stack[k]);
        } else {
            if (kept != k) {
                stack[kept] = stack[k];
            }
            ++kept;
        }
    }
    int const removed = stack.size() - kept;
    stack.setSize(kept);
    return removed;
}

} // namespace

int GeometryGroup::validateIndices(Abstract::Logger* const logger) {
    IndexLimits const limits(*this);
    // A dropped primitive's memory stays in the pool until the group's primitives are deleted.
    int const droppedPrimitives = removeFailing(
        primitives, [&limits](Abstract::Primitive* const primitive) { return isValid(*primitive, limits); },
        [](Abstract::Primitive* const primitive) { std::destroy_at(primitive); });
    int const droppedDisplaced = removeFailing(
        displacedTriangles, [&limits](DisplacedTriangleData const& triangle) { return isValid(triangle, limits); },
        [](DisplacedTriangleData&) {});
    int const dropped = droppedPrimitives + droppedDisplaced;
    if (dropped == 0) {
        return 0;
    }
    primitivesChanged = true;
    if (logger) {
        logger->log(LogMessage(LogMessage::Type::Error,
                               String("Geometry group ") + toStr(id) + String(": ") + toStr(dropped) +
                                   String(" primitive(s) with a vertex, normal, mapping-coordinate or material index "
                                          "outside its array were left out")));
    }
    return dropped;
}

} // namespace Tessra
