#pragma once

#include "base/common/Stack.h"
#include "renderer/gi/irradianceCache/IcRecord.h"

#include <cstdint>

namespace Tessra {

class FilePath;

namespace Io {
class BinaryInputStream;
class BinaryOutputStream;
} // namespace Io

// The irradiance-cache file, little-endian without padding: the start guard, a signed 32-bit
// record count n, the n records of 128 bytes each, the end guard; 12 + 128 n bytes in all.
namespace IcCacheFile {

inline constexpr std::uint32_t START_GUARD = 0xDEA7548Cu;
inline constexpr std::uint32_t END_GUARD = 0x74682634u;

// Reads a whole file. Throws "checkGuard() failed. Guard: <expected>" for a wrong guard,
// "Reading a collection through a BinaryInputStream with negative element count." for a negative
// count, "Could not load object from the stream." for a stream shorter than its count says (a
// seekable stream is measured before anything is allocated) and "Invalid irradiance cache file:
// record <i> is damaged." for a record whose position, normal, irradiance or gradients are not
// finite or whose radii are not finite and positive (its distance estimate finite and not
// negative).
Stack<IcRecord, HeapAllocator, int> read(Io::BinaryInputStream& stream);

// Writes the records as a whole file.
void write(Io::BinaryOutputStream& stream, Stack<IcRecord, HeapAllocator, int> const& records);

// Writes the file at the path through a temporary file in the same folder that replaces the
// target only once it is complete and on the disk.
void save(FilePath const& path, Stack<IcRecord, HeapAllocator, int> const& records);

} // namespace IcCacheFile

} // namespace Tessra
