#include "base/io/Vfs.h"

#include "base/io/FileInputStream.h"
#include "base/io/FileSystem.h"

namespace Tessra::Io {

AutoPtr<SeekableBinaryInputStream> SystemVfs::openForReading(FilePath const& path) const {
    return makeAutoPtr<FileInputStream>(path);
}

bool SystemVfs::fileExists(FilePath const& path) const {
    return Io::fileExists(path);
}

std::uint64_t SystemVfs::fileId(FilePath const& path) const {
    return Io::fileId(path);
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

} // namespace Tessra::Io
