#pragma once

#include <cstdint>

// The byte layout of TGeo mesh files. Every number is little-endian and values follow each other
// without padding. A kind 'C' file is: kind byte, int32 header length, header text, uint32
// changing-topology flag (version 2 and later), table start marker, one int64 offset per snapshot,
// table end marker, then per snapshot its marker, tagged sections {int32 tag, int64 size, data}
// and the end-of-snapshot marker. A kind 'B' file is: kind byte, int32 header length, header text,
// then the snapshot marker and the record of snapshot 0.
namespace Tessra::Io::TGeo {

constexpr char KIND_CURRENT = 'C';
constexpr char KIND_SINGLE_SNAPSHOT = 'B';

// The version the writer writes.
constexpr std::int32_t CURRENT_VERSION = 5;
// From this version on kind 'C' files carry the changing-topology flag and mesh sections start
// with the full-snapshot byte.
constexpr std::int32_t FIRST_VERSION_WITH_FULL_SNAPSHOT_FLAG = 2;
// From this version on faces use the sampled face record.
constexpr std::int32_t FIRST_VERSION_WITH_SAMPLED_FACES = 4;

constexpr std::uint32_t TABLE_START_MARKER = 0xFAD0CCA1u;
constexpr std::uint32_t TABLE_END_MARKER = 0xE580AC23u;
constexpr std::uint32_t SNAPSHOT_MARKER = 0xA3CDEF00u;
// Stands in the place of a section tag.
constexpr std::int32_t END_OF_SNAPSHOT_MARKER = std::int32_t(0xFED3BA11u);

constexpr std::int32_t BBOX_SECTION_TAG = 0x2F89A8B5;
constexpr std::int32_t MESH_SECTION_TAG = 0x35F71EA8;
constexpr std::int32_t POINT_CLOUD_SECTION_TAG = 0x1387EBEB;

constexpr std::uint32_t VERTICES_END_MARKER = 0x42C342CCu;
constexpr std::uint32_t NORMALS_END_MARKER = 0xB00B06B0u;
constexpr std::uint32_t MAPPING_END_MARKER = 0xCAAC04CAu;

// Bytes of a section's tag and size fields.
constexpr std::int64_t SECTION_HEADER_SIZE = 12;
// Bytes of one stored point of a point-cloud section: x, y, z and a fourth float.
constexpr std::int64_t POINT_SIZE = 16;

// Older files give times in ticks of 1/4800 second.
constexpr double TICKS_PER_SECOND = 4800.0;
constexpr double MICROSECONDS_PER_SECOND = 1000000.0;

// Header lines: a line that begins with one of these tags sets the property from the rest of the
// line; any other line is description for people.
inline constexpr char VERSION_TAG[] = "Version: ";
inline constexpr char MATERIAL_NAME_TAG[] = "Original material name: ";
inline constexpr char OBJECT_NAME_TAG[] = "Original object name: ";
inline constexpr char ANIMATION_SNAPSHOT_COUNT_TAG[] = "Animation snapshot count: ";
inline constexpr char ANIMATION_SAMPLES_COUNT_TAG[] = "Animation samples count: ";
inline constexpr char ANIMATION_TIME_START_TAG[] = "Animation time start: ";
inline constexpr char TICKS_PER_ANIMATION_SAMPLE_TAG[] = "Ticks per animation sample: ";
inline constexpr char TIME_PER_ANIMATION_SAMPLE_TAG[] = "Time per animation sample [microseconds]: ";
inline constexpr char TIME_PER_ANIMATION_SNAPSHOT_TAG[] = "Time per animation snapshot [microseconds]: ";
inline constexpr char SCALE_TAG[] = "Scale: ";
inline constexpr char COMPRESSED_TAG[] = "Compressed: ";

} // namespace Tessra::Io::TGeo
