#pragma once

#include "base/common/Array.h"
#include "base/common/Optional.h"
#include "base/io/FilePath.h"

#include <cstdint>
#include <vector>

namespace Tessra::Io {

// A file time as the system's status record gives it.
struct TimeStamp {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;

    // By seconds, then by nanoseconds.
    bool operator<(TimeStamp const& other) const noexcept {
        return seconds != other.seconds ? seconds < other.seconds : nanoseconds < other.nanoseconds;
    }
    bool operator==(TimeStamp const& other) const noexcept {
        return seconds == other.seconds && nanoseconds == other.nanoseconds;
    }
    bool operator!=(TimeStamp const& other) const noexcept { return !(*this == other); }
};

enum FileTimeStampType {
    MODIFICATION_TIME = 0,
    ACCESS_TIME = 1,
    STATUS_CHANGE_TIME = 2,
};

// Listing flags of getFiles, combined.
enum GetFilesFlags : unsigned int {
    GET_FILES_RECURSIVE = 1,   // descend into subdirectories
    GET_FILES_DIRECTORIES = 2, // list directories, each with a trailing '/'
    GET_FILES_FILES = 4,       // list every entry that is not a directory
};

// Copy and move flag: replace an existing target; without it an existing target is left alone.
constexpr unsigned int REPLACE_EXISTING = 1;

// A regular file (symbolic links followed).
bool fileExists(FilePath const& path);
// A directory (symbolic links followed).
bool dirExists(FilePath const& path);
// The entry itself is a symbolic link.
bool isLink(FilePath const& path);

// unlink; true on success.
bool removeFile(FilePath const& path);
// rmdir of an empty directory; true on success.
bool removeDir(FilePath const& path);
// Removes a directory with everything below it, reporting nothing. Symbolic links are removed,
// never followed. An empty path removes nothing.
void removeDirRecursive(FilePath const& dir);

// The entries of a directory, in the order the system gives them. Directories in the result end
// with '/'; the contents of a directory come after the whole listing of its parent. A directory
// that cannot be read gives nothing.
Array<FilePath> getFiles(FilePath const& dir, unsigned int flags);

// Copies a file's bytes; true when the target then exists with the source's size. An existing
// target without REPLACE_EXISTING gives false; the same file as source and target with it gives
// true and copies nothing. Throws the file streams' exceptions (a source that cannot be opened, a
// target that cannot be created or is locked by another writer, a failed read or write).
bool copyFile(FilePath const& from, FilePath const& to, unsigned int flags);
// rename; an existing target without REPLACE_EXISTING gives false. True on success.
bool moveFile(FilePath const& from, FilePath const& to, unsigned int flags);

// The size in bytes; -1 when the status cannot be read.
std::int64_t fileSize(FilePath const& path);
// The file's identity (device and inode, Unix::FileIdentity::id); throws Exception::fileAccess
// when the status cannot be read.
std::uint64_t fileId(FilePath const& path);

// Creates every missing directory along the path (mode 0777 before the umask); true when all
// exist afterwards, else errno tells why the first that could not be made failed (ENOTDIR for a
// name that something other than a directory takes). The directories
// made are added to `made`, when given, the outermost first.
bool createDirs(FilePath const& path, std::vector<FilePath>* made = nullptr);

// The chosen time of a regular file; nothing for a directory or an unreadable status. A type other
// than the three above is a STOP.
Optional<TimeStamp> getFileTimeStamp(FilePath const& path, FileTimeStampType type);

// The process's working directory; an empty path when it cannot be read.
FilePath workingDirectory();

} // namespace Tessra::Io
