#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/SharedPtr.h"
#include "base/io/FilePath.h"
#include "base/io/Vfs.h"
#include "renderer/meshFiles/Mesh.h"

namespace Tessra::Io::Abstract {

// A mesh that lives in a file: it can be saved and reports why reading failed.
class MeshFile : public Mesh {
public:
    // The file was found and understood; a file that is not ok refuses every snapshot.
    virtual bool isOk() const = 0;
    // Writes the mesh into the file at this object's path; true on success.
    virtual bool save(Mesh const& mesh) = 0;
    // The text of the last failure; empty when there was none.
    virtual String getErrorDescription() const = 0;

    // A new reader for the path, chosen by its extension alone, reading through vfs. Does not
    // throw for a bad or missing file: the reader reports through isOk() or its snapshots.
    static AutoPtr<MeshFile> create(FilePath const& path, SharedPtr<VirtualFileSystem> const& vfs);
};

} // namespace Tessra::Io::Abstract
