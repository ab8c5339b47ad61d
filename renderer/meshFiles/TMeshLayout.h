#pragma once

#include "renderer/meshFiles/LegacyReading.h"
#include "renderer/meshFiles/MeshSnapshot.h"

#include <cstdint>

namespace Tessra::Io::Detail {

// The markers of the TMesh layout.
inline constexpr std::uint32_t TMESH_START_MARKER = 0xABCDEF00u;
inline constexpr std::uint32_t TMESH_VERTICES_END_MARKER = 0x42CC42CCu;
inline constexpr std::uint32_t TMESH_NORMALS_END_MARKER = 0xB00B00B0u;
inline constexpr std::uint32_t TMESH_MAPPING_END_MARKER = 0xCAAC00CAu;
inline constexpr std::uint32_t TMESH_END_MARKER = 0xFEDCBA11u;

// Delivers a TMesh layout into the receiver; false for a bad marker, a count that is out of range
// or larger than the data can hold, or a face index outside its array. The end marker is read and
// tested last. A short read throws.
bool readTMeshSnapshot(BoundedReader& reader, Abstract::MeshSnapshot& snapshot);

// The box of the layout's vertex positions; the empty box for a bad start marker or bad counts.
BoundingBox<Pos> readTMeshBox(BoundedReader& reader);

} // namespace Tessra::Io::Detail
