#pragma once

#include "base/common/Allocators.h"
#include "base/common/Stack.h"
#include "base/common/StaticArray.h"
#include "renderer/structs/AnimatedVecI3.h"
#include "renderer/structs/Pos.h"

#include <cstdint>

namespace Tessra::Io {

// Vertex or normal indices of one face: the inline triple for a face that does not move, or one
// triple per motion sample (two or more, spread evenly over the shutter interval).
using MeshIndexTriple = AnimatedVecI3<Pos, HeapAllocator>;

// Mapping-coordinate indices of corners 0, 1, 2 in one channel.
using MapIndexTriple = StaticArray<std::uint32_t, 3>;

// One triple per mapping channel; two channels need no heap memory.
using MapIndexStack = Stack<MapIndexTriple, HybridAllocator<MapIndexTriple, 2>>;

// One face as a mesh reader hands it to a snapshot receiver. Copies are deep: a receiver keeps
// copies, never references.
struct Triangle {
    static constexpr std::uint16_t NO_MATERIAL = 0xFFFF;
    static constexpr std::uint32_t NO_MAP_INDEX = 0xFFFFFFFFu;

    std::uint16_t materialId = NO_MATERIAL;
    MeshIndexTriple vertexIndices;
    MeshIndexTriple normalIndices;
    // Flag k: the edge opposite corner k is visible.
    StaticArray<bool, 3> edgeVisible{true, true, true};
    // One triple per channel in channel order; a channel without coordinates holds NO_MAP_INDEX
    // three times.
    MapIndexStack mapCoordIndices;
};

} // namespace Tessra::Io
