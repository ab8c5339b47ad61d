#include "base/io/WritableFile.h"

#include "base/common/Exception.h"
#include "base/io/HeldName.h"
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

// A new file's mode before the umask, as the system's own tools make files.
constexpr mode_t NEW_FILE_MODE = 0666;

Exception namedFailure(FilePath const& path, char const* const cause) {
    return Exception(Exception::fileAccess(path).getMessage() + String(cause));
}

// The status of the held folder, which every judgement of its entries needs: one that cannot be
// read tells nothing of who may have planted an entry there, and refuses the open.
struct stat folderOf(HeldName const& held) {
    struct stat folder {};
    if (!held.folderStatus(folder)) {
        throw Exception::fileAccess(held.folder().shown, errno);
    }
    return folder;
}

} // namespace

int openHeldForWriting(HeldName const& held, int const flags) {
    // Step 1: the entry under the name is judged before any open, so that a file or a pipe another
    // user may have planted is refused by its cause whatever the system protects.
    struct stat const folder = folderOf(held);
    struct stat entry {};
    bool const exists = held.entryStatus(entry);
    if (!exists && errno != ENOENT) {
        return -1;
    }
    if (exists) {
        refusePlantedEntry(held.shown(), entry, held.folder().shown, folder);
    }
    // Step 2: opened in the held folder, without waiting for a pipe's reader. A link put under the
    // name since is not followed.
    int const follow = held.followsName() ? 0 : O_NOFOLLOW;
    Descriptor opened(
        ::openat(held.folder().get(), held.name(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | follow | flags, NEW_FILE_MODE));
    if (!opened.isOpen()) {
        int const error = errno;
        if (error == ENXIO && exists && S_ISFIFO(entry.st_mode)) {
            throw namedFailure(held.shown(), ": the pipe has no reader");
        }
        errno = error;
        return -1;
    }
    // Step 3: the file that was opened is judged, not a name that may lead elsewhere by now; nothing
    // is written to it before.
    struct stat file {};
    if (::fstat(opened.get(), &file) != 0) {
        throw Exception::fileAccess(held.shown(), errno);
    }
    refusePlantedEntry(held.shown(), file, held.folder().shown, folder);
    // Step 4: writes to a pipe wait for its reader as usual.
    int const status = ::fcntl(opened.get(), F_GETFL);
    if (status < 0 || ::fcntl(opened.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
        return -1;
    }
    return opened.release();
}

int openDescriptorForWriting(FilePath const& path, int const flags) {
    // Step 1: the walk opens entry by entry and has no limit on the whole path, but an open by the
    // path has: the same path fails here as there.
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
        // Step 3: the open where the walk ended. A link put under the name since the walk is walked
        // again, and judged as every link is.
        int const descriptor = openHeldForWriting(HeldName::of(walk), flags);
        if (descriptor >= 0 || errno != ELOOP || walk.endsOnOpenFileLink()) {
            return descriptor;
        }
        if (walks == MAX_WALKS) {
            throw linkKeptTakingTheName(path);
        }
    }
}

Exception linkKeptTakingTheName(FilePath const& path) {
    return namedFailure(path, ": a link took its name each time it was opened");
}

std::FILE* streamOf(Descriptor descriptor, int const flags) {
    std::FILE* const file = ::fdopen(descriptor.get(), (flags & O_APPEND) != 0 ? "ab" : "wb");
    if (file == nullptr) {
        int const error = errno;
        descriptor.reset();
        errno = error;
        return nullptr;
    }
    descriptor.release();
    return file;
}

std::FILE* openForWritingUntruncated(FilePath const& path, int const flags) {
    Descriptor descriptor(openDescriptorForWriting(path, flags));
    if (!descriptor.isOpen()) {
        return nullptr;
    }
    return streamOf(std::move(descriptor), flags);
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
