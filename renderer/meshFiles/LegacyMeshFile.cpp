/*
 * Stores the path and file system that the older formats' readers share, and answers a point cloud
 * request with a refusal.
 */
#include "renderer/meshFiles/LegacyMeshFile.h"

#include "base/common/Exception.h"

namespace Tessra::Io {

LegacyMeshFile::LegacyMeshFile(FilePath const& path, SharedPtr<Abstract::VirtualFileSystem> const& vfs)
    : mPath(path), mVfs(vfs) {}

bool LegacyMeshFile::getPointCloud(int, Stack<Pos, HeapAllocator, int>&, float) const {
    return false;
}

bool LegacyMeshFile::save(Abstract::Mesh const&) {
    STOP;
}

} // namespace Tessra::Io
