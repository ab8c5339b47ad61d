#include "base/io/Leftovers.h"

#include "base/io/Descriptor.h"
#include "base/io/DescriptorRemoval.h"
#include "base/io/TemporaryNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The names in the opened folder, "." and ".." left out; false where it cannot be listed. Listed
// through a descriptor of its own, so that the caller's keeps its offset.
bool namesIn(int const folder, std::vector<std::string>& names) {
    Descriptor listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::unique_ptr<DIR, int (*)(DIR*)> const listing(listed.isOpen() ? ::fdopendir(listed.get()) : nullptr,
                                                      &::closedir);
    if (!listing) {
        return false;
    }
    // The listing owns the descriptor now.
    listed.release();
    for (dirent const* entry = ::readdir(listing.get()); entry != nullptr; entry = ::readdir(listing.get())) {
        std::string const name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    return true;
}

// Whether `name` in the opened staging folder of `process` is a temporary file that the process put
// there: a regular file of this user's under the form, with a count for its token.
bool isStagedTemporary(int const staging, std::string const& name, pid_t const process, uid_t const user) {
    TemporaryNameParts const parts = temporaryNameParts(name.c_str());
    struct stat status {};
    return parts.process == process && !parts.name.empty() &&
           (isCountToken(parts.token) || isOlderCountToken(parts.token)) &&
           ::fstatat(staging, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
           status.st_uid == user;
}

// Removes the staging folder `name` of `process` with the temporary files in it, only where it holds
// nothing else: a folder of that name that holds anything else is not one this program left, and
// stays whole. A file put there after the judgement keeps the folder.
void removeStagingFolder(int const folder, char const* const name, pid_t const process, uid_t const user) {
    Descriptor const staging(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> names;
    if (!staging.isOpen() || !namesIn(staging.get(), names)) {
        return;
    }
    for (std::string const& entry : names) {
        if (!isStagedTemporary(staging.get(), entry, process, user)) {
            return;
        }
    }
    for (std::string const& entry : names) {
        ::unlinkat(staging.get(), entry.c_str(), 0);
    }
    removeEmptyFolderIfHeld(folder, name, staging.get());
}

// An entry that this program makes in a folder it writes into, of this user, whose process has not
// marked the folder: a staging folder, a private folder or the probe of new entries (Leftovers.h).
// A link is never followed, and every other name stays.
void removeIfLeft(int const folder, char const* const name, uid_t const user) {
    TemporaryNameParts const parts = temporaryNameParts(name);
    struct stat status {};
    if (parts.process == 0 || !isRandomToken(parts.token) ||
        ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || status.st_uid != user ||
        isMarked(folder, parts.process)) {
        return;
    }
    if (S_ISDIR(status.st_mode) && parts.name.empty()) {
        removeStagingFolder(folder, name, parts.process, user);
    } else if (S_ISDIR(status.st_mode) && isPrivateFolderName(parts.name)) {
        removeFolderAt(folder, name);
    } else if (S_ISREG(status.st_mode) && parts.name.empty() && status.st_size == 0) {
        ::unlinkat(folder, name, 0);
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
    Descriptor const own(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (!own.isOpen() || ::flock(own.get(), LOCK_EX | LOCK_NB) != 0 || !namesIn(own.get(), names)) {
        return;
    }
    uid_t const user = ::geteuid();
    for (std::string const& name : names) {
        removeIfLeft(own.get(), name.c_str(), user);
    }
}

} // namespace Detail

void removeLeftovers(FilePath const& folder) {
    FilePath const opened = folder.isEmpty() ? FilePath(String(".")) : folder;
    Detail::Descriptor const descriptor(::open(opened.platformStr().cStr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.isOpen()) {
        Detail::removeLeftoversAt(descriptor.get());
    }
}

} // namespace Tessra::Io
