/*
 * Reads and writes the radiance cache as a binary dump: a format byte, a banner length, the banner
 * text, a record count and the raw records. Loading checks each part before relying on it, gathers
 * the records in a local stack, builds a tree over them and only then swaps both into the cache,
 * so a load that fails on the input leaves the previous contents in place. Saving writes a
 * temporary file, syncs it and moves it over the target, so the target is not replaced until the
 * dump is complete.
 */
#include "base/io/FileInputStream.h"
#include "base/io/FileOutputStream.h"
#include "base/io/FilePath.h"
#include "base/io/FileSystem.h"
#include "base/string/StringUtils.h"
#include "renderer/components/gi/radianceCache/RadianceCache.h"
#include "renderer/core/Stats.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace Tessra {

namespace {

constexpr char const* INVALID_FORMAT = "Invalid radiance cache dump format";
constexpr char const* SHORT_READ = "Could not load object from the stream.";
// Records read per step: the store grows with the bytes that actually arrive, whatever count the
// file claims.
constexpr int RECORDS_PER_READ = 4096;

void readExactly(Io::BinaryInputStream& stream, void* const target, std::int64_t const count) {
    if (stream.read(target, count) != count) {
        throw Exception(SHORT_READ);
    }
}

// Reads and discards instead of seeking, so it also works on streams that cannot seek. A count of
// 150000 takes steps of 65536, 65536 and 18928 bytes; zero reads nothing.
void skipBytes(Io::BinaryInputStream& stream, std::int64_t count) {
    std::uint8_t buffer[65536];
    while (count > 0) {
        std::int64_t const step = std::min<std::int64_t>(count, sizeof(buffer));
        readExactly(stream, buffer, step);
        count -= step;
    }
}

// The bytes left in a stream that can tell its length; -1 for any other stream.
std::int64_t remainingBytes(Io::BinaryInputStream& stream) {
    auto* const seekable = dynamic_cast<Io::SeekableBinaryInputStream*>(&stream);
    if (!seekable) {
        return -1;
    }
    std::int64_t const position = seekable->tellg();
    // Measures by seeking to the end, then returns to the old position, because the caller goes on
    // reading from there.
    seekable->seekg(0, Io::SeekOrigin::End);
    std::int64_t const end = seekable->tellg();
    seekable->seekg(position, Io::SeekOrigin::Begin);
    return end - position;
}

bool isFinite(Dir const& direction) noexcept {
    return std::isfinite(direction.x) && std::isfinite(direction.y) && std::isfinite(direction.z);
}

// Positions, directions and normals steer the tree and the lookups; anything not finite there is
// damage.
bool isUsable(RadianceCacheRecord const& record) noexcept {
    Pos const& p = record.position;
    return isFinite(record.viewDirection) && isFinite(record.normal) && std::isfinite(p.x) && std::isfinite(p.y) &&
           std::isfinite(p.z) && std::isfinite(p.w);
}

// A name beside the target that no other save uses at the same time.
FilePath temporaryPathFor(FilePath const& target) {
    // The process id separates processes, and the atomic counter separates saves on different
    // threads of one process.
    static std::atomic<unsigned> counter{0};
    return FilePath(target.text() + String(".") + toStr(int(::getpid())) + String(".") +
                    toStr(int(counter.fetch_add(1))) + String(".tmp"));
}

// Asks the system to put the file's bytes on the disk before it replaces the previous file.
void syncToDisk(FilePath const& path) {
    String::CharArray<char> const name = path.platformStr();
    int const descriptor = ::open(name.cStr(), O_RDONLY | O_CLOEXEC);
    bool const synced = descriptor >= 0 && ::fsync(descriptor) == 0;
    // The descriptor is closed before the result is examined, so the throw below does not leak it.
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (!synced) {
        throw Exception::fileAccess(path);
    }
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
    // The length is checked before skipBytes uses it, which bounds how much a damaged header can
    // make the load read.
    if (format != FORMAT_BYTE || bannerLength < 0 || bannerLength > MAX_BANNER_LENGTH) {
        throw Exception(INVALID_FORMAT);
    }
    skipBytes(stream, bannerLength);
    std::int32_t count = 0;
    stream >> count;
    if (count < 0) {
        throw Exception("Reading a collection through a BinaryInputStream with negative element count.");
    }
    std::int64_t const remaining = remainingBytes(stream);
    // The product is taken in 64 bits, as a 32-bit one could overflow for large counts. A stream
    // of unknown length gives -1 and passes here; a missing tail is then noticed by readExactly.
    if (remaining >= 0 && std::int64_t(count) * std::int64_t(sizeof(RadianceCacheRecord)) > remaining) {
        throw Exception(SHORT_READ);
    }

    Stack<RadianceCacheRecord> loaded;
    for (int done = 0; done < count;) {
        int const step = std::min(RECORDS_PER_READ, count - done);
        // A count of 10000 grows the stack to 4096, 8192 and then 10000 records, each step being
        // read and checked before the next one is allocated.
        loaded.setSize(done + step);
        readExactly(stream, &loaded[done], std::int64_t(step) * std::int64_t(sizeof(RadianceCacheRecord)));
        for (int i = done; i < done + step; ++i) {
            if (!isUsable(loaded[i])) {
                throw Exception(INVALID_FORMAT);
            }
        }
        done += step;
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

    // Records and tree change together, since the tree was built over exactly these records.
    // Everything that can reject the input has run by now.
    mRecords.swap(loaded);
    mTree.swap(tree);
    // The new tree already covers every loaded record, so none counts as added since the build.
    mAddedSinceBuild = 0;
    mStats->add(Statistic::RADIANCE_CACHE_RECORDS, 0, std::uint64_t(count));
}

// The order and widths of these writes must match the reads in loadFromFile. Records go out as
// their memory image, so a change to the layout of RadianceCacheRecord also changes the file
// format.
void RadianceCache::dumpToFile(Io::BinaryOutputStream& stream) const {
    std::int32_t const count = mRecords.size();
    String const text = banner(count);
    std::int32_t const length = text.length();
    std::uint8_t const format = FORMAT_BYTE;
    stream.write(&format, 1);
    stream.write(&length, sizeof(length));
    stream.write(text.asciiStr(), length);
    stream.write(&count, sizeof(count));
    stream.write(mRecords.data(), std::int64_t(count) * std::int64_t(sizeof(RadianceCacheRecord)));
}

void RadianceCache::saveToFile(FilePath const& path) const {
    FilePath const temporary = temporaryPathFor(path);
    try {
        Io::FileOutputStream file(temporary);
        dumpToFile(file);
        // The data must leave the stream before syncToDisk, which opens the file anew by its path,
        // and the sync must come before the move.
        file.flush();
        file.close();
        syncToDisk(temporary);
        if (!Io::moveFile(temporary, path, Io::REPLACE_EXISTING)) {
            throw Exception::fileAccess(path);
        }
    } catch (...) {
        // Removes the partial file on any failure, then passes the original exception on to the
        // caller.
        Io::removeFile(temporary);
        throw;
    }
}

} // namespace Tessra
