/*
 * Turns an array of records into a guarded binary stream and back. Writing copies the records'
 * memory as it stands, so a change to the layout of IcRecord changes the file format. Reading
 * checks the start guard, the count, each record and the end guard in that order, and returns
 * records only if all of them pass. Saving runs the same writer into a file replacement.
 */
#include "renderer/gi/irradianceCache/IcCacheFile.h"

#include "base/io/FileReplacement.h"
#include "base/io/Stream.h"
#include "base/string/ToStr.h"

#include <cmath>

namespace Tessra::IcCacheFile {

namespace {

bool finite3(float const x, float const y, float const z) noexcept {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// The comparison refuses zero and negative values, isfinite refuses NaN and infinity.
bool finitePositive(float const value) noexcept {
    return std::isfinite(value) && value > 0.f;
}

// What the structures and the lookups rely on: finite geometry and light, and radii they can
// build spheres of.
bool isUsable(IcRecord const& record) noexcept {
    Pos const& p = record.position;
    Dir const& n = record.normal;
    WideRGB const& e = record.irradiance;
    Dir const& r = record.rotGradient;
    Dir const& t = record.transGradient;
    return finite3(p.x, p.y, p.z) && finite3(n.x, n.y, n.z) && finite3(e.r, e.g, e.b) && std::isfinite(e.w) &&
           finite3(r.x, r.y, r.z) && finite3(t.x, t.y, t.z) && finitePositive(record.radius) &&
           finitePositive(record.minRadius) && finitePositive(record.maxRadius) && std::isfinite(record.hitDistance) &&
           record.hitDistance >= 0.f;
}

} // namespace

Stack<IcRecord, HeapAllocator, int> read(Io::BinaryInputStream& stream) {
    Io::checkGuard(stream, START_GUARD);
    std::int32_t count = 0;
    stream >> count;
    if (count < 0) {
        throw Exception("Reading a collection through a BinaryInputStream with negative element count.");
    }
    Stack<IcRecord, HeapAllocator, int> records;
    Io::readValues(stream, count, records);
    // One unusable record rejects the whole file, as the exception discards the records already
    // checked.
    for (int i = 0; i < count; ++i) {
        IcRecord& record = records[i];
        if (!isUsable(record)) {
            throw Exception(String("Invalid irradiance cache file: record ") + toStr(i) + String(" is damaged."));
        }
        // Whatever other writers left in the reserved bytes is not written back.
        record.reserved0[0] = record.reserved0[1] = record.reserved0[2] = record.reserved0[3] = 0.f;
        record.reserved1 = 0.f;
        record.reserved2[0] = record.reserved2[1] = record.reserved2[2] = 0.f;
    }
    Io::checkGuard(stream, END_GUARD);
    return records;
}

void write(Io::BinaryOutputStream& stream, Stack<IcRecord, HeapAllocator, int> const& records) {
    std::int32_t const count = records.size();
    stream.write(&START_GUARD, sizeof(START_GUARD));
    stream.write(&count, sizeof(count));
    // The product is taken in 64 bits: at 128 bytes each, 16,777,216 records already make 2^31
    // bytes, one more than a signed 32-bit integer holds.
    stream.write(records.data(), std::int64_t(count) * std::int64_t(sizeof(IcRecord)));
    stream.write(&END_GUARD, sizeof(END_GUARD));
}

void save(FilePath const& path, Stack<IcRecord, HeapAllocator, int> const& records) {
    Io::FileReplacement file(path);
    write(file.stream(), records);
    // Reached only if write did not throw, so a partly written stream is never committed.
    file.commit();
}

} // namespace Tessra::IcCacheFile
