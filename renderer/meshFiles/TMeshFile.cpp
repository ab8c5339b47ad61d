/*
 * Serves a mesh file with a single snapshot, index 0, by opening the file anew for each request
 * and parsing it through a BoundedReader limited to the bytes left in it.
 */
#include "renderer/meshFiles/TMeshFile.h"

#include "renderer/meshFiles/TMeshLayout.h"

namespace Tessra::Io {

bool TMeshFile::getAnimationSnapshot(int const index, Abstract::MeshSnapshot& snapshot) const {
    return index == 0 && Detail::refuseOnFailure([&] {
        AutoPtr<SeekableBinaryInputStream> const file = fileSystem().openForReading(path());
        Detail::BoundedReader reader(*file, Detail::bytesLeft(*file));
        // The end-of-file state is tested after the parse, so even a layout accepted up to its end
        // marker is refused when the stream reports eof.
        return Detail::readTMeshSnapshot(reader, snapshot) && !file->eof();
    });
}

BoundingBox<Pos> TMeshFile::getAnimationSnapshotBBox(int const index) const {
    if (index != 0) {
        return emptyMeshBox();
    }
    return Detail::emptyBoxOnFailure([&] {
        AutoPtr<SeekableBinaryInputStream> const file = fileSystem().openForReading(path());
        Detail::BoundedReader reader(*file, Detail::bytesLeft(*file));
        return Detail::readTMeshBox(reader);
    });
}

} // namespace Tessra::Io
