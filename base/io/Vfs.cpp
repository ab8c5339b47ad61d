/*
 * Serves files from disk, either under the path as given or under that path joined to a root fixed
 * at construction. Both variants pass the resulting path to the same stream class and free
 * functions, so they differ only in the path they use.
 */
#include "base/io/Vfs.h"

#include "base/io/FileInputStream.h"
#include "base/io/FileSystem.h"

namespace Tessra::Io {

Optional<FilePath> Abstract::VirtualFileSystem::pathOnDisk(FilePath const&) const {
    return Optional<FilePath>();
}

AutoPtr<SeekableBinaryInputStream> SystemVfs::openForReading(FilePath const& path) const {
    return makeAutoPtr<FileInputStream>(path);
}

bool SystemVfs::fileExists(FilePath const& path) const {
    return Io::fileExists(path);
}

std::uint64_t SystemVfs::fileId(FilePath const& path) const {
    return Io::fileId(path);
}

Optional<FilePath> SystemVfs::pathOnDisk(FilePath const& path) const {
    return path;
}

AutoPtr<SeekableBinaryInputStream> DirectoryVfs::openForReading(FilePath const& path) const {
    return makeAutoPtr<FileInputStream>(mRoot / path);
}

bool DirectoryVfs::fileExists(FilePath const& path) const {
    return Io::fileExists(mRoot / path);
}

std::uint64_t DirectoryVfs::fileId(FilePath const& path) const {
    return Io::fileId(mRoot / path);
}

Optional<FilePath> DirectoryVfs::pathOnDisk(FilePath const& path) const {
    // The path is joined without looking at the disk, so a missing file yields a path too.
    return mRoot / path;
}

} // namespace Tessra::Io
