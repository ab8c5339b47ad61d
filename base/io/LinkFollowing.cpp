/*
 * Resolves a path's links by handing it to PathWalk.
 */
#include "base/io/LinkFollowing.h"

#include "base/io/PathWalk.h"

namespace Tessra::Io {

FilePath followedPath(FilePath const& path) {
    return Detail::PathWalk(path).followed();
}

} // namespace Tessra::Io
