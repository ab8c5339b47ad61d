#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/common/Optional.h"
#include "base/io/FilePath.h"
#include "base/io/Stream.h"

#include <cstdint>

namespace Tessra::Io {

namespace Abstract {

// Opens input files by path, so that one reader works on the plain file system, inside one
// directory or inside a pack file. Implementations keep no mutable state.
class VirtualFileSystem : public Polymorphic {
public:
    // A new stream on the file, owned by the caller.
    virtual AutoPtr<SeekableBinaryInputStream> openForReading(FilePath const& path) const = 0;
    virtual bool fileExists(FilePath const& path) const = 0;
    // Equal for two paths that reach the same file; 0 (or an exception) when files cannot be
    // identified.
    virtual std::uint64_t fileId(FilePath const& path) const = 0;
    // The path under which the plain file system holds the file, when it is a file of its own on
    // disk; nothing for an entry of a pack file or a file in memory (the default).
    virtual Optional<FilePath> pathOnDisk(FilePath const& path) const;
};

} // namespace Abstract

// The plain file system.
class SystemVfs : public Abstract::VirtualFileSystem {
public:
    AutoPtr<SeekableBinaryInputStream> openForReading(FilePath const& path) const override;
    bool fileExists(FilePath const& path) const override;
    std::uint64_t fileId(FilePath const& path) const override;
    // The path itself.
    Optional<FilePath> pathOnDisk(FilePath const& path) const override;
};

// Every path is taken relative to a root directory. Paths may lead out of it with "..": scenes
// share texture folders that lie beside them.
class DirectoryVfs : public Abstract::VirtualFileSystem {
public:
    explicit DirectoryVfs(FilePath const& root) : mRoot(root) {}

    AutoPtr<SeekableBinaryInputStream> openForReading(FilePath const& path) const override;
    bool fileExists(FilePath const& path) const override;
    std::uint64_t fileId(FilePath const& path) const override;
    // The path below the root.
    Optional<FilePath> pathOnDisk(FilePath const& path) const override;

private:
    FilePath mRoot;
};

} // namespace Tessra::Io
