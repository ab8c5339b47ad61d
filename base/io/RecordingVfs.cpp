/*
 * Forwards each call to the wrapped file system, and after an open or identification passes the
 * file's disk path to the shared record.
 */
#include "base/io/RecordingVfs.h"

#include <utility>

namespace Tessra::Io {

RecordingVfs::RecordingVfs(SharedPtr<Abstract::VirtualFileSystem const> files, SharedPtr<FilesRead> record)
    : mFiles(std::move(files)), mRecord(std::move(record)) {}

AutoPtr<SeekableBinaryInputStream> RecordingVfs::openForReading(FilePath const& path) const {
    AutoPtr<SeekableBinaryInputStream> stream = mFiles->openForReading(path);
    // Comes after the open, so an open that throws leaves no note.
    note(path);
    return stream;
}

// A mere existence check adds nothing to the record.
bool RecordingVfs::fileExists(FilePath const& path) const {
    return mFiles->fileExists(path);
}

std::uint64_t RecordingVfs::fileId(FilePath const& path) const {
    std::uint64_t const id = mFiles->fileId(path);
    note(path);
    return id;
}

Optional<FilePath> RecordingVfs::pathOnDisk(FilePath const& path) const {
    return mFiles->pathOnDisk(path);
}

void RecordingVfs::note(FilePath const& path) const {
    // An empty result, as for a pack's entry, skips the record.
    if (Optional<FilePath> const onDisk = mFiles->pathOnDisk(path)) {
        mRecord->note(onDisk.value());
    }
}

} // namespace Tessra::Io
