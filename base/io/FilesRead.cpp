#include "base/io/FilesRead.h"

#include "base/system/Unix.h"

namespace Tessra::Io {

void FilesRead::note(FilePath const& path) {
    Optional<Unix::FileIdentity> const identity = Unix::identityOf(path);
    if (!identity) {
        return;
    }
    std::lock_guard<std::mutex> const guard(mLock);
    mFiles.emplace(Key(identity->device, identity->inode), path);
}

Optional<FilePath> FilesRead::pathOf(Unix::FileIdentity const& identity) const {
    std::lock_guard<std::mutex> const guard(mLock);
    auto const found = mFiles.find(Key(identity.device, identity.inode));
    if (found == mFiles.end()) {
        return Optional<FilePath>();
    }
    return found->second;
}

Optional<FilePath> FilesRead::sourceAt(FilePath const& target) const {
    Optional<Unix::FileIdentity> const identity = Unix::identityOf(target);
    return identity ? pathOf(*identity) : Optional<FilePath>();
}

} // namespace Tessra::Io
