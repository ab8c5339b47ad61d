#pragma once

#include "base/common/Object.h"
#include "base/common/Optional.h"
#include "base/io/FilePath.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace Tessra::Unix {
struct FileIdentity;
} // namespace Tessra::Unix

namespace Tessra::Io {

// The files on disk that something was read from (a scene with everything it loaded), each by its
// identity, device and inode, as the file was when it was noted: a writer that must not replace
// any of them compares the files it would write by identity, whatever path or link names them.
// Every operation may be called from any thread (textures are read in parallel).
class FilesRead : public Noncopyable {
public:
    // Notes the file that the path names now, links followed by the system as the reader followed
    // them; a path that names no file is left out.
    // A file noted before keeps the path it was first noted under.
    void note(FilePath const& path);

    // The path under which the file was first noted; nothing for a file not noted.
    Optional<FilePath> pathOf(Unix::FileIdentity const& identity) const;

    // The path under which the file that `target` leads to now was first noted: the file a writer
    // would replace, `target` followed as every writer follows it (Io::followedPath). Nothing when
    // `target` names no file or one not noted; throws Exception naming a link on the way that the
    // writers refuse to follow.
    Optional<FilePath> sourceAt(FilePath const& target) const;

private:
    using Key = std::pair<std::uint64_t, std::uint64_t>;

    mutable std::mutex mLock;
    std::map<Key, FilePath> mFiles;
};

} // namespace Tessra::Io
