#include "base/io/DescriptorRemoval.h"

#include <cerrno>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io::Detail {

namespace {

// The bytes of one read of a folder's entries; a name takes at most 256 of them. Small, since a
// signal handler runs on the stack of whichever thread it interrupted.
constexpr std::size_t LISTING_BYTES = 1024;
// How deep folders are entered; what lies deeper stays.
constexpr int MAX_DEPTH = 16;
// How often a folder is listed anew while entries turn up in it: another thread may still add some
// while the stop handler removes them, and a listing changed while it is read may miss some.
constexpr int MAX_PASSES = 4;

bool isDotEntry(char const* const name) noexcept {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

void removeContents(int folder, int depth) noexcept;

void removeFolder(int const parent, char const* const name, int const depth) noexcept {
    int const folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        return;
    }
    if (depth < MAX_DEPTH) {
        removeContents(folder, depth + 1);
    }
    ::close(folder);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Removes the listed entries; false when the listing held none.
bool removeListed(int const folder, int const depth) noexcept {
    bool found = false;
    alignas(dirent64) char listing[LISTING_BYTES];
    for (ssize_t count = ::getdents64(folder, listing, sizeof(listing)); count > 0;
         count = ::getdents64(folder, listing, sizeof(listing))) {
        for (ssize_t offset = 0; offset < count;) {
            auto const* const entry = reinterpret_cast<dirent64 const*>(listing + offset);
            offset += entry->d_reclen;
            if (isDotEntry(entry->d_name)) {
                continue;
            }
            found = true;
            // A folder (or an entry of unknown type that unlink refuses) is entered.
            if (entry->d_type != DT_DIR && ::unlinkat(folder, entry->d_name, 0) == 0) {
                continue;
            }
            removeFolder(folder, entry->d_name, depth);
        }
    }
    return found;
}

void removeContents(int const folder, int const depth) noexcept {
    for (int pass = 0; pass < MAX_PASSES; ++pass) {
        if (::lseek(folder, 0, SEEK_SET) != 0 || !removeListed(folder, depth)) {
            return;
        }
    }
}

} // namespace

void removeContentsAt(int const folder) noexcept {
    int const savedError = errno;
    removeContents(folder, 0);
    errno = savedError;
}

void removeFolderAt(int const parent, char const* const name) noexcept {
    int const savedError = errno;
    removeFolder(parent, name, 0);
    errno = savedError;
}

bool namesHeldFolder(int const parent, char const* const name, int const own) noexcept {
    int const savedError = errno;
    struct stat held {};
    struct stat named {};
    bool const same = ::fstat(own, &held) == 0 && ::fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    errno = savedError;
    return same;
}

void removeEmptyFolderIfHeld(int const parent, char const* const name, int const own) noexcept {
    int const savedError = errno;
    if (namesHeldFolder(parent, name, own)) {
        ::unlinkat(parent, name, AT_REMOVEDIR);
    }
    errno = savedError;
}

void removeEmptyFolderWhereverHeld(int const parent, char const* const name, int const own) noexcept {
    int const savedError = errno;
    if (namesHeldFolder(parent, name, own)) {
        ::unlinkat(parent, name, AT_REMOVEDIR);
        errno = savedError;
        return;
    }
    // A listing of its own, whose offset no other user of the parent's descriptor moves.
    int const listed = ::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool removed = false;
    alignas(dirent64) char listing[LISTING_BYTES];
    for (ssize_t count = listed < 0 ? 0 : ::getdents64(listed, listing, sizeof(listing)); count > 0 && !removed;
         count = ::getdents64(listed, listing, sizeof(listing))) {
        for (ssize_t offset = 0; offset < count && !removed;) {
            auto const* const entry = reinterpret_cast<dirent64 const*>(listing + offset);
            offset += entry->d_reclen;
            removed = !isDotEntry(entry->d_name) && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) &&
                      namesHeldFolder(parent, entry->d_name, own) &&
                      ::unlinkat(parent, entry->d_name, AT_REMOVEDIR) == 0;
        }
    }
    if (listed >= 0) {
        ::close(listed);
    }
    errno = savedError;
}

bool showsThisUser(int const own) noexcept {
    int const savedError = errno;
    struct stat status {};
    bool const shows = ::fstat(own, &status) == 0 && status.st_uid == ::geteuid();
    errno = savedError;
    return shows;
}

} // namespace Tessra::Io::Detail
