/*
 * Asks the system about paths and lists, copies, moves, creates and removes what they name,
 * keeping no state between calls. Paths go to the system calls in their platform form, and names
 * that come back are converted with Unix::fromSystemText. Removing a tree is built on the listing
 * in getFiles, while copying goes through the file streams. Most failures come back as false, -1
 * or an empty result, but stream and identity failures pass through as exceptions.
 */
#include "base/io/FileSystem.h"

#include "base/common/Exception.h"
#include "base/common/Stack.h"
#include "base/io/FileInputStream.h"
#include "base/io/FileOutputStream.h"
#include "base/system/Unix.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Tessra::Io {

namespace {

// stat follows symbolic links, so a link whose target is missing fails here and counts as neither
// a file nor a directory, though isLink still finds it.
bool readStatus(FilePath const& path, struct stat& status) {
    return ::stat(path.platformStr().cStr(), &status) == 0;
}

// Whether a directory entry is a directory itself; symbolic links never count. File systems that
// do not report the type in the entry are asked with lstat.
bool isDirectoryEntry(dirent const& entry, FilePath const& entryPath) {
    // A symbolic link has the type DT_LNK, so one that points to a directory gives false here and
    // getFiles does not descend into it.
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_DIR;
    }
    struct stat status;
    return ::lstat(entryPath.platformStr().cStr(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Without this skip a recursive listing would queue the same folder again through "." and climb
// out of it through "..".
bool isDotEntry(char const* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

} // namespace

bool fileExists(FilePath const& path) {
    struct stat status;
    return readStatus(path, status) && S_ISREG(status.st_mode);
}

bool dirExists(FilePath const& path) {
    struct stat status;
    return readStatus(path, status) && S_ISDIR(status.st_mode);
}

bool isLink(FilePath const& path) {
    struct stat status;
    return ::lstat(path.platformStr().cStr(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool removeFile(FilePath const& path) {
    return ::unlink(path.platformStr().cStr()) == 0;
}

bool removeDir(FilePath const& path) {
    return ::rmdir(path.platformStr().cStr()) == 0;
}

void removeDirRecursive(FilePath const& dir) {
    // Joining '/' onto an empty path would make it the root directory.
    if (dir.isEmpty()) {
        return;
    }
    // rmdir takes only an empty directory, so files go first, then subfolders, then the folder
    // itself: for a/b/c the folders go in the order c, b, a. Results are ignored, and an entry
    // that stays makes the rmdir of its parents fail too.
    for (FilePath const& file : getFiles(dir, GET_FILES_RECURSIVE | GET_FILES_FILES)) {
        removeFile(file);
    }
    for (FilePath const& subdirectory : getFiles(dir, GET_FILES_DIRECTORIES)) {
        removeDirRecursive(subdirectory);
    }
    removeDir(dir);
}

Array<FilePath> getFiles(FilePath const& dir, unsigned int flags) {
    Stack<FilePath> found;
    Stack<FilePath> pending;
    pending.push(dir / String("/"));
    while (!pending.empty()) {
        // Copied out because the pop drops the stored path. The walk uses this stack instead of
        // recursion, so of two subfolders queued together the later one is read first.
        FilePath const current = pending.back();
        pending.pop();
        std::unique_ptr<DIR, int (*)(DIR*)> const handle(::opendir(current.platformStr().cStr()), &::closedir);
        if (!handle) {
            continue;
        }
        // A null entry means the end or a read error, and both keep what was found so far.
        while (dirent const* const entry = ::readdir(handle.get())) {
            if (isDotEntry(entry->d_name)) {
                continue;
            }
            FilePath const entryPath = current / Unix::fromSystemText(entry->d_name);
            if (isDirectoryEntry(*entry, entryPath)) {
                if (flags & GET_FILES_RECURSIVE) {
                    pending.push(entryPath / String("/"));
                }
                if (flags & GET_FILES_DIRECTORIES) {
                    found.push(entryPath / String("/"));
                }
            } else if (flags & GET_FILES_FILES) {
                found.push(entryPath);
            }
        }
    }
    Array<FilePath> result(found.size());
    for (int i = 0; i < found.size(); ++i) {
        result[i] = std::move(found[i]);
    }
    return result;
}

bool copyFile(FilePath const& from, FilePath const& to, unsigned int flags) {
    if (fileExists(to)) {
        if (!(flags & REPLACE_EXISTING)) {
            return false;
        }
        // Writing a file onto itself would empty it before it is read.
        Optional<Unix::FileIdentity> const source = Unix::identityOf(from);
        Optional<Unix::FileIdentity> const target = Unix::identityOf(to);
        if (source.hasValue() && target.hasValue() && source.value() == target.value()) {
            return true;
        }
    }
    // The source is opened first, so one that cannot be opened throws before the target is created
    // or emptied.
    FileInputStream input(from);
    FileOutputStream output(to);
    unsigned char buffer[4096];
    for (;;) {
        std::int64_t const count = input.read(buffer, sizeof(buffer));
        if (count <= 0) {
            break;
        }
        // Only the bytes just read are written: a file of 10000 bytes goes as 4096, 4096 and 1808.
        output.write(buffer, count);
    }
    // The sizes are compared through the file system, which does not see bytes still buffered in
    // the stream.
    output.flush();
    bool const copied = fileExists(to) && fileSize(from) == fileSize(to);
    output.close();
    input.close();
    return copied;
}

bool moveFile(FilePath const& from, FilePath const& to, unsigned int flags) {
    if (!(flags & REPLACE_EXISTING) && fileExists(to)) {
        return false;
    }
    // rename does not work across file systems; such a move gives false, with no fallback to
    // copying.
    return std::rename(from.platformStr().cStr(), to.platformStr().cStr()) == 0;
}

std::int64_t fileSize(FilePath const& path) {
    struct stat status;
    return readStatus(path, status) ? static_cast<std::int64_t>(status.st_size) : -1;
}

std::uint64_t fileId(FilePath const& path) {
    return Unix::existingIdentityOf(path).id();
}

bool createDirs(FilePath const& path, std::vector<FilePath>* const made) {
    // The added slash makes the last name end like the others, so "a/b" is tried as "a/" and then
    // "a/b/".
    String const text = path.genericStr() + String("/");
    int position = 0;
    while (position < text.length()) {
        int const separator = text.find(String("/"), position);
        if (separator == String::nPos) {
            break;
        }
        FilePath const prefix(text.getSubstr(0, separator + 1));
        if (!dirExists(prefix)) {
            if (::mkdir(prefix.platformStr().cStr(), 0777) == 0) {
                if (made != nullptr) {
                    // Only folders this call made are recorded, not those found or made meanwhile
                    // by another process. They stay in place and in the list when a later one
                    // fails.
                    made->push_back(prefix);
                }
            } else if (int const error = errno; error != EEXIST || !dirExists(prefix)) {
                // A name that something other than a folder takes is no folder to go into; one that
                // another process has just made is.
                errno = error == EEXIST ? ENOTDIR : error;
                return false;
            }
        }
        position = separator + 1;
    }
    return true;
}

Optional<TimeStamp> getFileTimeStamp(FilePath const& path, FileTimeStampType type) {
    if (dirExists(path)) {
        return NULL_OPTIONAL;
    }
    struct stat status;
    if (!readStatus(path, status)) {
        return NULL_OPTIONAL;
    }
    switch (type) {
    case MODIFICATION_TIME:
        return TimeStamp{status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
    case ACCESS_TIME:
        return TimeStamp{status.st_atim.tv_sec, status.st_atim.tv_nsec};
    case STATUS_CHANGE_TIME:
        return TimeStamp{status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
    default:
        STOP;
    }
}

FilePath workingDirectory() {
    // With a null buffer and size 0 getcwd allocates one that fits the path, which must be
    // released with free.
    std::unique_ptr<char, decltype(&std::free)> const directory(::getcwd(nullptr, 0), &std::free);
    if (!directory) {
        return FilePath();
    }
    return FilePath(Unix::fromSystemText(directory.get()));
}

} // namespace Tessra::Io
