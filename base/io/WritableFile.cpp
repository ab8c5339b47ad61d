#include "base/io/WritableFile.h"

#include "base/common/Exception.h"
#include "base/io/Descriptor.h"
#include "base/io/PathWalk.h"
#include "base/io/PlantedEntries.h"
#include "base/system/SystemText.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io::Detail {

namespace {

// How often the path is walked when each walk's last name has become a link by its open: another
// process that keeps swapping links in fails the open rather than holding it.
constexpr int MAX_WALKS = 4;
// A new file's mode before the umask, as the system's own tools make files.
constexpr mode_t NEW_FILE_MODE = 0666;

Exception namedFailure(FilePath const& path, char const* const cause) {
    return Exception(Exception::fileAccess(path).getMessage() + String(cause));
}

} // namespace

int openDescriptorForWriting(FilePath const& path, int const flags) {
    // Step 1: the walk opens entry by entry and has no limit on the whole path, but the writers
    // that open a file by its path (the image libraries) do: the same path fails here as there.
    if (Unix::systemTextLength(path.nativeStr()) >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int walks = 1;; ++walks) {
        // Step 2: the path as every writer walks it; a link another user may have planted throws.
        PathWalk const walk(path);
        if (walk.error() != 0) {
            errno = walk.error();
            return -1;
        }
        // Step 3: the entry under the last name is judged before any open, so that a file or a pipe
        // another user may have planted is refused by its cause whatever the system protects.
        struct stat folder {};
        struct stat entry {};
        bool const judged = ::fstat(walk.folder(), &folder) == 0;
        bool const exists = ::fstatat(walk.folder(), walk.name(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
        if (judged && exists) {
            refusePlantedEntry(walk.followed(), entry, walk.folderPath(), folder);
        }
        // Step 4: opened in the folder the walk holds, without waiting for a pipe's reader. A link
        // put under the name since the walk is not followed: the path is walked again.
        int const follow = walk.endsOnOpenFileLink() ? 0 : O_NOFOLLOW;
        Descriptor opened(::openat(walk.folder(), walk.name(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | follow | flags,
                                   NEW_FILE_MODE));
        if (!opened.isOpen()) {
            int const error = errno;
            if (error == ELOOP && follow != 0) {
                if (walks < MAX_WALKS) {
                    continue;
                }
                throw namedFailure(path, ": a link took its name each time it was opened");
            }
            if (error == ENXIO && exists && S_ISFIFO(entry.st_mode)) {
                throw namedFailure(path, ": the pipe has no reader");
            }
            errno = error;
            return -1;
        }
        // Step 5: the file that was opened is judged, not a name that may lead elsewhere by now;
        // nothing is written to it before.
        struct stat file {};
        if (judged && ::fstat(opened.get(), &file) == 0) {
            refusePlantedEntry(walk.followed(), file, walk.folderPath(), folder);
        }
        // Step 6: writes to a pipe wait for its reader as usual.
        int const status = ::fcntl(opened.get(), F_GETFL);
        if (status < 0 || ::fcntl(opened.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
            return -1;
        }
        return opened.release();
    }
}

std::FILE* openForWritingUntruncated(FilePath const& path, int const flags) {
    int const descriptor = openDescriptorForWriting(path, flags);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* const file = ::fdopen(descriptor, (flags & O_APPEND) != 0 ? "ab" : "wb");
    if (file == nullptr) {
        int const error = errno;
        ::close(descriptor);
        errno = error;
    }
    return file;
}

bool isSeekable(std::FILE* const file) {
    return ::lseek(::fileno(file), 0, SEEK_CUR) != -1 || errno != ESPIPE;
}

bool truncateRegularFile(std::FILE* const file) {
    struct stat status {};
    if (::fstat(::fileno(file), &status) != 0) {
        return false;
    }
    return !S_ISREG(status.st_mode) || ::ftruncate(::fileno(file), 0) == 0;
}

} // namespace Tessra::Io::Detail
