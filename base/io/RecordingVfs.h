#pragma once

#include "base/common/SharedPtr.h"
#include "base/io/FilesRead.h"
#include "base/io/Vfs.h"

namespace Tessra::Io {

// A file system that reads through another one and notes in `record` every file on disk that is
// opened or identified through it (a texture already loaded in the process is identified and
// shared, not opened again). Entries that are no file of their own on disk (those of a pack file)
// are not noted: the pack is its reader's to note.
class RecordingVfs : public Abstract::VirtualFileSystem {
public:
    RecordingVfs(SharedPtr<Abstract::VirtualFileSystem const> files, SharedPtr<FilesRead> record);

    // The file is noted once it has been opened.
    AutoPtr<SeekableBinaryInputStream> openForReading(FilePath const& path) const override;
    bool fileExists(FilePath const& path) const override;
    // The file is noted once it has been identified.
    std::uint64_t fileId(FilePath const& path) const override;
    Optional<FilePath> pathOnDisk(FilePath const& path) const override;

private:
    void note(FilePath const& path) const;

    SharedPtr<Abstract::VirtualFileSystem const> mFiles;
    SharedPtr<FilesRead> mRecord;
};

} // namespace Tessra::Io
