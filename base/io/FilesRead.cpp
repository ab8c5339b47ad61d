#include "base/io/FilesRead.h"

#include "base/io/LinkFollowing.h"
#include "base/system/Unix.h"

#include <fcntl.h>
#include <unistd.h>

namespace Tessra::Io {

void FilesRead::note(FilePath const& path) {
    // The file the reader opened, through the system's own walk of the path: a path-only
    // descriptor reads its status without opening the file itself (a pipe, a device).
    int const descriptor = ::open(path.platformStr().cStr(), O_PATH | O_CLOEXEC);
    if (descriptor < 0) {
        return;
    }
    Optional<Unix::FileIdentity> const identity = Unix::identityOf(descriptor);
    ::close(descriptor);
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
    Optional<Unix::FileIdentity> const identity = Unix::identityOf(followedPath(target));
    return identity ? pathOf(*identity) : Optional<FilePath>();
}

} // namespace Tessra::Io
