/*
 * Saves the record store to a binary stream and restores it. The layout is a format byte, a 32-bit
 * banner length, the banner text, a 32-bit record count and the records as raw memory; reader and
 * writer must agree on this order. Loading prepares records, tree and blend forms in locals and
 * swaps them in last, so an exception on the way leaves the cache untouched.
 */
#include "base/io/FilePath.h"
#include "base/io/FileReplacement.h"
#include "base/string/StringUtils.h"
#include "renderer/gi/radianceCache/RadianceCache.h"
#include "renderer/stats/Stats.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

constexpr char const* INVALID_FORMAT = "Invalid radiance cache dump format";
constexpr char const* SHORT_READ = "Could not load object from the stream.";

void readExactly(Io::BinaryInputStream& stream, void* const target, std::int64_t const count) {
    if (stream.read(target, count) != count) {
        throw Exception(SHORT_READ);
    }
}

void skipBytes(Io::BinaryInputStream& stream, std::int64_t count) {
    std::uint8_t buffer[65536];
    // Reads the bytes in pieces, so that the length never sets the buffer's size: 150000 bytes go
    // as 65536, 65536 and 18928.
    while (count > 0) {
        std::int64_t const step = std::min<std::int64_t>(count, sizeof(buffer));
        readExactly(stream, buffer, step);
        count -= step;
    }
}

// Positions, directions and normals steer the tree and the lookups; anything not finite there is
// damage.
bool isUsable(RadianceCacheRecord const& record) noexcept {
    Pos const& p = record.position;
    return isFinite(record.viewDirection) && isFinite(record.normal) && std::isfinite(p.x) && std::isfinite(p.y) &&
           std::isfinite(p.z) && std::isfinite(p.w);
}

} // namespace

String RadianceCache::banner(int const count) {
    return String("\nTessra Renderer radiance cache dump.\nContains ") + toStr(count) + String(" records\n") +
           String("Dumped on ") + Str::getTimestamp(TimestampFormat::DATE | TimestampFormat::TIME) + String("\n\n");
}

void RadianceCache::loadFromFile(Io::BinaryInputStream& stream) {
    std::uint8_t format = 0;
    std::int32_t bannerLength = 0;
    stream >> format >> bannerLength;
    // A negative length has to be refused here, since skipBytes would pass over it without reading
    // anything.
    if (format != FORMAT_BYTE || bannerLength < 0 || bannerLength > MAX_BANNER_LENGTH) {
        throw Exception(INVALID_FORMAT);
    }
    skipBytes(stream, bannerLength);
    std::int32_t count = 0;
    stream >> count;
    if (count < 0) {
        throw Exception("Reading a collection through a BinaryInputStream with negative element count.");
    }
    Stack<RadianceCacheRecord> loaded;
    Io::readValues(stream, count, loaded);
    for (int i = 0; i < count; ++i) {
        if (!isUsable(loaded[i])) {
            throw Exception(INVALID_FORMAT);
        }
    }
    // Fills after a load go on without reallocating, as after init.
    loaded.reserve(mRecords.capacity());

    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    for (int i = 0; i < count; ++i) {
        box.add(loaded[i].position);
    }
    DynamicKdTree<DynamicKd3PositionTraits> tree;
    Iterator<RadianceCacheRecord const> const first = std::as_const(loaded).begin();
    tree.build(first, first + count, box, LEAF_SIZE);
    Stack<Blend> blends = blendsInSearchOrder(loaded, tree);

    // From here on only swaps and counters remain. The locals take over the old contents and
    // release them on return.
    mRecords.swap(loaded);
    mTree.swap(tree);
    mBlends.swap(blends);
    mAddedSinceBuild = 0;
    mStats->add(Statistic::RADIANCE_CACHE_RECORDS, 0, std::uint64_t(count));
}

void RadianceCache::dumpToFile(Io::BinaryOutputStream& stream) const {
    // Taken once, so that the banner, the count field and the number of bytes written agree.
    std::int32_t const count = mRecords.size();
    String const text = banner(count);
    std::int32_t const length = text.length();
    std::uint8_t const format = FORMAT_BYTE;
    stream.write(&format, 1);
    stream.write(&length, sizeof(length));
    stream.write(text.asciiStr(), length);
    stream.write(&count, sizeof(count));
    // The memory layout of RadianceCacheRecord is the file layout, so changing its members or
    // their order changes the format.
    stream.write(mRecords.data(), std::int64_t(count) * std::int64_t(sizeof(RadianceCacheRecord)));
}

void RadianceCache::saveToFile(FilePath const& path) const {
    Io::FileReplacement file(path);
    dumpToFile(file.stream());
    // Reached only when the whole dump was written; an exception before it leaves the target file
    // as it was.
    file.commit();
}

} // namespace Tessra
