/*
 * Inflates a compressed TMesh layout on the fly and hands it to the same parser that reads the
 * plain layout. Both requests go through readInflated, which opens the file, wraps it in the
 * inflating stream and runs the given parse function on a bounded reader. Only index 0 has data.
 */
#include "renderer/meshFiles/ZipMeshFile.h"

#include "base/io/DeflateInputStream.h"
#include "renderer/meshFiles/TMeshLayout.h"

#include <utility>

namespace Tessra::Io {

namespace {

// Deflate turns one compressed byte into at most this many bytes, which bounds the size of the
// layout inside the file.
constexpr std::int64_t MAX_INFLATION = 1032;

template <typename Function>
auto readInflated(Abstract::VirtualFileSystem const& fileSystem, FilePath const& path, Function&& read) {
    AutoPtr<SeekableBinaryInputStream> file = fileSystem.openForReading(path);
    // Must be measured before the file is moved into the inflating stream. A file of 1000 bytes
    // gives a limit of 1032000, an upper bound and not the real inflated size.
    std::int64_t const limit = Detail::bytesLeft(*file) * MAX_INFLATION;
    DeflateInputStream inflated{AutoPtr<BinaryInputStream>(std::move(file))};
    Detail::BoundedReader reader(inflated, limit);
    // The stream and reader end with this call, so the result must not refer to them.
    return read(reader);
}

} // namespace

bool ZipMeshFile::getAnimationSnapshot(int const index, Abstract::MeshSnapshot& snapshot) const {
    return index == 0 && Detail::refuseOnFailure([&] {
        return readInflated(fileSystem(), path(), [&](Detail::BoundedReader& reader) {
            return Detail::readTMeshSnapshot(reader, snapshot);
        });
    });
}

BoundingBox<Pos> ZipMeshFile::getAnimationSnapshotBBox(int const index) const {
    if (index != 0) {
        return emptyMeshBox();
    }
    return Detail::emptyBoxOnFailure([&] {
        return readInflated(fileSystem(), path(), [](Detail::BoundedReader& reader) {
            return Detail::readTMeshBox(reader);
        });
    });
}

} // namespace Tessra::Io
