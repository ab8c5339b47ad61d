#include "base/io/LinkFollowing.h"

#include "base/io/PathWalk.h"
#include "base/io/PlantedEntries.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace Tessra::Io {

FilePath followedPath(FilePath const& path) {
    return Detail::PathWalk(path).followed();
}

void refusePlantedFile(FilePath const& path) {
    Detail::PathWalk const walk(path);
    struct stat file {};
    struct stat folder {};
    if (walk.error() == 0 && ::fstatat(walk.folder(), walk.name(), &file, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstat(walk.folder(), &folder) == 0) {
        Detail::refusePlantedEntry(walk.followed(), file, walk.folderPath(), folder);
    }
}

} // namespace Tessra::Io
