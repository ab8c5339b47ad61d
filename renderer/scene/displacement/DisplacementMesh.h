#pragma once

#include "base/math/Float4.h"
#include "renderer/scene/displacement/ConcurrentArray.h"
#include "renderer/structs/AnimatedIndexedType.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"

#include <cstdint>

// The half-edge mesh that displacement subdivides: vertices, half-edges and faces in append-only
// concurrent arrays, linked by 32-bit indices in which all bits set means none.
namespace Tessra::Displacement {

template <typename IndexT>
constexpr IndexT NONE = IndexT(-1);

namespace VertexFlag {
// The scalar map value lies below the triangle's water level.
constexpr std::uint8_t UNDER_WATER = 1;
// The vertex came from the base mesh.
constexpr std::uint8_t BASE_VERTEX = 2;
// The vertex lies on an edge of the base mesh.
constexpr std::uint8_t ON_BASE_EDGE = 4;
// The displacement map has not been evaluated at the vertex yet.
constexpr std::uint8_t NOT_EVALUATED = 8;
} // namespace VertexFlag

namespace HalfEdgeFlag {
// The start vertex was inserted by a split of the current iteration.
constexpr std::uint8_t NEW_VERTEX = 1;
// The half-edge lies on an edge of the base mesh.
constexpr std::uint8_t ON_BASE_EDGE = 2;
// That base edge is visible.
constexpr std::uint8_t VISIBLE = 4;
// Marked for splitting.
constexpr std::uint8_t MARKED = 8;
// Its edge was already split through the twin: the split sweep skips it once.
constexpr std::uint8_t SKIP_ONCE = 0x10;
} // namespace HalfEdgeFlag

namespace FaceFlag {
// The longest edge is within the limit; the face is never evaluated again.
constexpr std::uint8_t FINISHED = 1;
// The face touches the water level.
constexpr std::uint8_t TOUCHES_WATER = 2;
// The face's displaced box meets the camera frustum.
constexpr std::uint8_t IN_FRUSTUM = 4;
// The displacement map is flat over the face.
constexpr std::uint8_t FLAT = 8;
// A neighbouring face is still being refined.
constexpr std::uint8_t NEIGHBOUR_ACTIVE = 0x10;
} // namespace FaceFlag

// A mesh vertex. `word` holds the direction in lanes 0 to 2 and the amount in lane 3: in scalar mode
// the unit vertex normal and the scalar map value (group space), in the vector modes the
// displacement vector and 0.
template <typename IndexT>
struct Vertex {
    Float4 word = Float4(0.f);
    // Indices into the group's vertex array, one per time sample or one static index; no other
    // mesh vertex refers to the same entries.
    AnimatedIndexedType<Pos> position;
    // A half-edge that starts here (the vertex's own corner).
    IndexT halfEdge = NONE<IndexT>;
    std::uint8_t flags = 0;

    Dir direction() const noexcept { return {word[0], word[1], word[2]}; }
    float amount() const noexcept { return word[3]; }
    void setDirection(const Dir& d) noexcept { word = Float4(d.x, d.y, d.z, word[3]); }
    void setAmount(const float a) noexcept { word = Float4(word[0], word[1], word[2], a); }
};

#pragma pack(push, 1)

template <typename IndexT>
struct HalfEdge {
    // Where the half-edge starts.
    IndexT vertex = NONE<IndexT>;
    IndexT next = NONE<IndexT>;
    IndexT prev = NONE<IndexT>;
    // The opposite half-edge in the neighbouring face; none on a boundary or a non-manifold edge.
    IndexT twin = NONE<IndexT>;
    IndexT face = NONE<IndexT>;
    // Offset into the group's map-coordinate indices of this corner's per-channel entries.
    std::int32_t mapIndexBase = -1;
    // The start vertex's barycentric coordinates in the base triangle: u weights corner 0, v
    // corner 1 and 1 - u - v corner 2.
    float baryU = 0.f;
    float baryV = 0.f;
    std::uint8_t flags = 0;
    // Where the edge is to be split, from `vertex`, as the bits of a 16-bit float.
    std::uint16_t splitAtBits = 0;
};

template <typename IndexT>
struct Face {
    IndexT halfEdge = NONE<IndexT>;
    // The base triangle in the group's displaced-triangle list.
    std::int32_t triangle = -1;
    std::uint8_t flags = 0;
};

#pragma pack(pop)

template <typename IndexT>
struct Mesh {
    ConcurrentArray<Vertex<IndexT>> vertices;
    ConcurrentArray<HalfEdge<IndexT>> halfEdges;
    ConcurrentArray<Face<IndexT>> faces;
};

// An index with its element.
template <typename IndexT, template <typename> class Record>
struct MeshRecord {
    IndexT index = NONE<IndexT>;
    Record<IndexT>* element = nullptr;
};

// The 16-bit float nearest to the value (ties to even), and back.
std::uint16_t toHalfBits(float value) noexcept;
float fromHalfBits(std::uint16_t bits) noexcept;

} // namespace Tessra::Displacement
