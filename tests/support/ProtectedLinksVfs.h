#pragma once

#include "base/io/Vfs.h"
#include "base/system/Unix.h"

namespace Tessra::Testing {

// The disk as a system that protects links in shared sticky folders (fs.protected_symlinks) shows
// it, whatever this one is set to: a path through a link another user planted there leads to no
// file, since the system refuses to walk it.
class ProtectedLinksVfs final : public Io::SystemVfs {
public:
    bool fileExists(FilePath const& path) const override {
        return Io::SystemVfs::fileExists(path) && Unix::identityOf(path).hasValue();
    }
};

} // namespace Tessra::Testing
