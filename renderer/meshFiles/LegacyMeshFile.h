#pragma once

#include "base/common/SharedPtr.h"
#include "base/io/FilePath.h"
#include "base/io/Vfs.h"
#include "renderer/meshFiles/MeshFile.h"

namespace Tessra::Io {

// The common part of the read-only readers of older mesh formats. Such a file holds one static
// snapshot and nothing else: no animation, names, scale or point cloud. The readers report no error
// text; a bad file shows only as a refused snapshot or an empty box. Snapshot indices other than 0
// are refused.
class LegacyMeshFile : public Abstract::MeshFile {
public:
    LegacyMeshFile(FilePath const& path, SharedPtr<Abstract::VirtualFileSystem> const& vfs);

    std::int64_t getAnimationTimeStart() const override { return 0; }
    std::int64_t getTimePerAnimationSnapshot() const override { return 0; }
    int getAnimationSnapshotCount() const override { return 1; }
    bool getPointCloud(int index, Stack<Pos, HeapAllocator, int>& points, float density) const override;
    String getObjectName() const override { return String(); }
    String getMaterialName() const override { return String(); }
    float getScale() const override { return 0.f; }
    bool hasChangingTopology() const override { return false; }

    bool isOk() const override { return true; }
    // Legacy files are never written.
    bool save(Abstract::Mesh const& mesh) override;
    String getErrorDescription() const override { return String(); }

protected:
    FilePath const& path() const { return mPath; }
    Abstract::VirtualFileSystem const& fileSystem() const { return *mVfs; }

private:
    FilePath mPath;
    SharedPtr<Abstract::VirtualFileSystem> mVfs;
};

} // namespace Tessra::Io
