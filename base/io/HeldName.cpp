#include "base/io/HeldName.h"

#include "base/common/Exception.h"
#include "base/io/PathWalk.h"
#include "base/system/SystemText.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <utility>

namespace Tessra::Io {

HeldFolder HeldFolder::walked(FilePath const& folder, FilePath const& shown) {
    // The path names a folder: its marks of one ("a/", "a/.") are walked as its last name.
    std::string text(folder.platformStr().cStr());
    while (text.size() > 1 && (text.ends_with('/') || text.ends_with("/."))) {
        text.erase(text.size() - (text.ends_with('/') ? 1 : 2));
    }
    Detail::PathWalk const walk(
        FilePath(Unix::fromSystemText(text.empty() ? "." : text.c_str(), text.empty() ? 1 : text.size())));
    if (walk.error() != 0) {
        throw Exception::fileAccess(shown, walk.error());
    }
    // The last name, a folder the walk reached but did not enter; never a link put there since.
    int const follow = walk.endsOnOpenFileLink() ? 0 : O_NOFOLLOW;
    // Owned before the allocation that shares it, which may fail.
    Detail::Descriptor opened(::openat(walk.folder(), walk.name(), O_PATH | O_DIRECTORY | O_CLOEXEC | follow));
    if (!opened.isOpen()) {
        throw Exception::fileAccess(shown, errno);
    }
    return HeldFolder{std::make_shared<Detail::Descriptor const>(std::move(opened)), folder};
}

namespace Detail {

HeldName HeldName::walked(FilePath const& target) {
    // The walk opens entry by entry and has no limit on the whole path, but an open by the path has:
    // the same path fails here as there, as every open for writing fails it.
    if (Unix::systemTextLength(target.nativeStr()) >= PATH_MAX) {
        throw Exception::fileAccess(target, ENAMETOOLONG);
    }
    PathWalk const walk(target);
    if (walk.error() != 0) {
        throw Exception::fileAccess(target, walk.error());
    }
    return of(walk);
}

HeldName HeldName::walkedIn(HeldFolder const& folder, FilePath const& name) {
    FilePath const target = folder.shown / name;
    // The same limit as an open of the target by its path, as `walked` applies.
    if (Unix::systemTextLength(target.nativeStr()) >= PATH_MAX) {
        throw Exception::fileAccess(target, ENAMETOOLONG);
    }
    PathWalk const walk(folder.get(), folder.shown, name);
    if (walk.error() != 0) {
        throw Exception::fileAccess(target, walk.error());
    }
    return of(walk);
}

HeldName HeldName::of(PathWalk const& walk) {
    // A descriptor of its own: the walk goes, the folder stays held as long as the name.
    Descriptor own(::fcntl(walk.folder(), F_DUPFD_CLOEXEC, 0));
    if (!own.isOpen()) {
        throw Exception::fileAccess(walk.folderPath(), errno);
    }
    HeldName held(HeldFolder{std::make_shared<Descriptor const>(std::move(own)), walk.folderPath()}, walk.name(),
                  walk.followed());
    held.mFollowsName = walk.endsOnOpenFileLink();
    return held;
}

HeldName::HeldName(HeldFolder folder, std::string name, FilePath shown)
    : mFolder(std::move(folder)), mName(std::move(name)), mShown(std::move(shown)) {}

bool HeldName::entryStatus(struct stat& status) const noexcept {
    return ::fstatat(mFolder.get(), mName.c_str(), &status, mFollowsName ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

bool HeldName::folderStatus(struct stat& status) const noexcept {
    return ::fstat(mFolder.get(), &status) == 0;
}

} // namespace Detail
} // namespace Tessra::Io
