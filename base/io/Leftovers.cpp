#include "base/io/Leftovers.h"

#include "base/io/DescriptorRemoval.h"
#include "base/io/TemporaryNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io {

namespace Detail {

namespace {

// The byte of a folder that marks the process as one that has temporary entries there.
struct flock markOf(pid_t const process, short const type) {
    struct flock mark = {};
    mark.l_type = type;
    mark.l_whence = SEEK_SET;
    mark.l_start = off_t(process);
    mark.l_len = 1;
    return mark;
}

// Whether a process has marked the folder; a folder whose locks cannot be asked counts as marked.
// Asked through another open file description than the marks of this process are held by, so that
// they count as well.
bool isMarked(int const folder, pid_t const process) {
    struct flock probe = markOf(process, F_WRLCK);
    return ::fcntl(folder, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
}

// An entry of the form, of this user, a file or a folder, whose process has not marked the folder.
void removeIfLeft(int const folder, char const* const name, uid_t const user) {
    pid_t const owner = temporaryNameOwner(name);
    struct stat status {};
    if (owner <= 0 || ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || status.st_uid != user ||
        isMarked(folder, owner)) {
        return;
    }
    if (S_ISREG(status.st_mode)) {
        ::unlinkat(folder, name, 0);
    } else if (S_ISDIR(status.st_mode)) {
        removeFolderAt(folder, name);
    }
}

} // namespace

bool markAsWritten(int const folder) {
    struct flock mark = markOf(::getpid(), F_RDLCK);
    return ::fcntl(folder, F_OFD_SETLK, &mark) == 0;
}

void removeLeftoversAt(int const folder) {
    // A description of its own: its lock tests see the marks of this process too, and its
    // exclusive flock keeps other runs from removing leftovers there at the same time, so that no
    // name is judged by one run and removed by another after its process made a new entry of it.
    int const own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) {
        return;
    }
    int const listed = ::flock(own, LOCK_EX | LOCK_NB) == 0 ? ::fcntl(own, F_DUPFD_CLOEXEC, 0) : -1;
    std::unique_ptr<DIR, int (*)(DIR*)> const listing(listed >= 0 ? ::fdopendir(listed) : nullptr, &::closedir);
    if (!listing && listed >= 0) {
        ::close(listed);
    }
    uid_t const user = ::geteuid();
    for (dirent const* entry = listing ? ::readdir(listing.get()) : nullptr; entry != nullptr;
         entry = ::readdir(listing.get())) {
        removeIfLeft(own, entry->d_name, user);
    }
    ::close(own);
}

} // namespace Detail

void removeLeftovers(FilePath const& folder) {
    FilePath const opened = folder.isEmpty() ? FilePath(String(".")) : folder;
    int const descriptor = ::open(opened.platformStr().cStr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        Detail::removeLeftoversAt(descriptor);
        ::close(descriptor);
    }
}

} // namespace Tessra::Io
