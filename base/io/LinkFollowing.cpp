#include "base/io/LinkFollowing.h"

#include "base/common/Exception.h"
#include "base/io/PathWalk.h"
#include "base/io/PlantedEntries.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace Tessra::Io {

FilePath followedPath(FilePath const& path) {
    return Detail::PathWalk(path).followed();
}

void refusePlantedFile(FilePath const& path) {
    // Step 1: a walk that did not reach the file's folder leaves nothing to judge; the replacement
    // meets its error.
    Detail::PathWalk const walk(path);
    if (walk.error() != 0) {
        return;
    }
    // Step 2: the file, where there is one: no file is there, or none can be under that name.
    struct stat file {};
    if (::fstatat(walk.folder(), walk.name(), &file, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT || errno == ENAMETOOLONG) {
            return;
        }
        throw Exception::fileAccess(walk.followed(), errno);
    }
    // Step 3: the rule, which a file whose folder cannot be judged does not pass.
    struct stat folder {};
    if (::fstat(walk.folder(), &folder) != 0) {
        throw Exception::fileAccess(walk.folderPath(), errno);
    }
    Detail::refusePlantedEntry(walk.followed(), file, walk.folderPath(), folder);
}

} // namespace Tessra::Io
