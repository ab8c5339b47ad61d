// The tests' one-owner share: every entry at or under one folder shown as one user's, whoever made
// it, as NFS exporting with all_squash (or root_squash, to root), CIFS mounted with uid=, sshfs and
// FAT volumes show their files. Loaded into a process through LD_PRELOAD, which the processes it
// starts inherit, it hands every status call of the C library on and then, for an entry that lies
// at or under the folder, reports the share's owner in place of the real one, and its group where
// the share shows one (all_squash, a mount's gid=); without one the group stays the real one, as a
// share that forces only its owner shows it. Where the share shows one mode too (CIFS mounted with
// file_mode and dir_mode, FAT with umask=), every entry's permission bits are shown as that mode,
// whatever chmod gave it; its kind stays. A file system mounted at or below the folder is none
// of the share: its entries keep their owners, as a mount over a share's folder hides the share
// there. Every other field, and what a call refuses, stay the system's, and the system still grants
// and refuses by the real owners. The variables that set it are named in
// tests/support/OneOwnerShare.h; a process without the folder and the owner sees owners as the
// system keeps them.
//
// Where an entry lies is where the system places a descriptor of it (/proc/self/fd): an entry named
// by a path, relative to the working folder or a folder's descriptor, through links as the call
// follows them; a link that a call does not follow, where the link lies; a file reached by its
// descriptor, where that file lies. The calls are those glibc 2.36 exports: stat, lstat, fstat and
// fstatat with their 64-bit names, statx, and the __xstat forms that programs built against older
// versions call.
#include "tests/support/LegacyStatCalls.h"
#include "tests/support/OneOwnerShare.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using Tessra::Testing::SHARE_FOLDER_VARIABLE;
using Tessra::Testing::SHARE_GROUP_VARIABLE;
using Tessra::Testing::SHARE_MODE_VARIABLE;
using Tessra::Testing::SHARE_OWNER_VARIABLE;

// The path the system gives a descriptor's file: room for the longest it writes, and its end.
constexpr std::size_t PLACE_SIZE = PATH_MAX + 1;
// The bits of a mode that a share showing one mode shows as that mode: all but the entry's kind.
constexpr mode_t PERMISSION_BITS = 07777;

// The definition a call of this library hands on to: the C library's, or a sanitizer's or another
// preloaded library's before it.
template <typename Function>
Function* nextDefinition(char const* const name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

// The path of the descriptor's file as the system places it ("... (deleted)" for a file removed
// since, which still lies where it lay); false where it cannot tell. Calls the system directly, so
// that no interposed call of this library or another runs in it.
bool placeOf(int const descriptor, char (&place)[PLACE_SIZE]) {
    char link[sizeof("/proc/self/fd/") + 3 * sizeof(int)];
    if (descriptor == AT_FDCWD) {
        std::strcpy(link, "/proc/self/cwd");
    } else {
        std::snprintf(link, sizeof(link), "/proc/self/fd/%d", descriptor);
    }
    long const length = ::syscall(SYS_readlinkat, AT_FDCWD, link, place, PLACE_SIZE - 1);
    if (length <= 0) {
        return false;
    }
    place[length] = '\0';
    return true;
}

// An entry opened without being read (O_PATH), relative to `folder`, following a last link only
// where `follow` says; -1 where it cannot be opened.
int openedEntry(int const folder, char const* const path, bool const follow) {
    return int(::syscall(SYS_openat, folder, path, O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
}

// The device and inode of an opened entry.
bool identityOf(int const descriptor, dev_t& device, ino_t& inode) {
    struct statx status {};
    if (::syscall(SYS_statx, descriptor, "", AT_EMPTY_PATH, STATX_INO, &status) != 0) {
        return false;
    }
    device = makedev(status.stx_dev_major, status.stx_dev_minor);
    inode = status.stx_ino;
    return true;
}

// The share as this process's environment sets it; `active` false without it.
struct Share {
    bool active = false;
    char folder[PLACE_SIZE] = {};
    std::size_t folderLength = 0;
    // The share's file system: the folder's device.
    dev_t device = 0;
    uid_t owner = 0;
    bool showsGroup = false;
    gid_t group = 0;
    bool showsMode = false;
    mode_t mode = 0;

    // Whether the place (placeOf) is the folder or lies under it.
    bool holds(char const* const place) const {
        bool const root = folderLength == 1;
        return std::strncmp(place, folder, folderLength) == 0 &&
               (root || place[folderLength] == '\0' || place[folderLength] == '/');
    }
};

// A number that the whole text of a variable gives in the base; false for none.
bool numberOf(char const* const text, unsigned long& number, int const base = 10) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    number = std::strtoul(text, &end, base);
    return errno == 0 && *end == '\0';
}

Share shareOfEnvironment() {
    int const saved = errno;
    Share share;
    unsigned long owner = 0;
    unsigned long group = 0;
    char const* const folder = std::getenv(SHARE_FOLDER_VARIABLE);
    // Step 1: the folder where the system places it, so that it compares with every entry's place.
    int const opened = folder == nullptr || *folder == '\0' ? -1 : openedEntry(AT_FDCWD, folder, true);
    ino_t inode = 0;
    if (opened >= 0 && numberOf(std::getenv(SHARE_OWNER_VARIABLE), owner) && placeOf(opened, share.folder) &&
        identityOf(opened, share.device, inode)) {
        share.active = true;
        share.folderLength = std::strlen(share.folder);
        share.owner = uid_t(owner);
        // Step 2: the group and the mode, only where the share shows one.
        share.showsGroup = numberOf(std::getenv(SHARE_GROUP_VARIABLE), group);
        share.group = gid_t(group);
        unsigned long mode = 0;
        share.showsMode = numberOf(std::getenv(SHARE_MODE_VARIABLE), mode, 8);
        share.mode = mode_t(mode) & PERMISSION_BITS;
    }
    if (opened >= 0) {
        ::syscall(SYS_close, opened);
    }
    errno = saved;
    return share;
}

// The share, read from the environment at this process's first status call. The folder must
// exist by then.
Share const& share() {
    static Share const configured = shareOfEnvironment();
    return configured;
}

// A status as the share shows it: struct stat and struct stat64, of one layout here.
template <typename Status>
void showShared(Status& status) {
    status.st_uid = share().owner;
    status.st_gid = share().showsGroup ? share().group : status.st_gid;
    status.st_mode = share().showsMode ? (status.st_mode & S_IFMT) | share().mode : status.st_mode;
}

void showShared(struct statx& status) {
    if ((status.stx_mask & STATX_UID) != 0) {
        status.stx_uid = share().owner;
    }
    if ((status.stx_mask & STATX_GID) != 0 && share().showsGroup) {
        status.stx_gid = share().group;
    }
    if ((status.stx_mask & STATX_MODE) != 0 && share().showsMode) {
        status.stx_mode = std::uint16_t((status.stx_mode & S_IFMT) | share().mode);
    }
}

template <typename Status>
dev_t deviceOf(Status const& status) {
    return status.st_dev;
}

dev_t deviceOf(struct statx const& status) {
    return makedev(status.stx_dev_major, status.stx_dev_minor);
}

template <typename Status>
bool sameEntry(Status const& status, dev_t const device, ino_t const inode) {
    return deviceOf(status) == device && status.st_ino == inode;
}

bool sameEntry(struct statx const& status, dev_t const device, ino_t const inode) {
    return deviceOf(status) == device && status.stx_ino == inode;
}

// Shows the status of the file open as `descriptor` as the share does where the file lies there, on
// the share's file system.
template <typename Status>
void showOpened(int const descriptor, Status& status) {
    char place[PLACE_SIZE];
    if (share().active && deviceOf(status) == share().device && placeOf(descriptor, place) && share().holds(place)) {
        showShared(status);
    }
}

// Shows the status of `path` from `folder` (a call's arguments) as the share does where the entry
// lies there. The entry is opened again to be placed; it is the one whose status the call gave only
// where both have one identity, else it is left as the system gave it.
template <typename Status>
void showNamed(int const folder, char const* const path, int const flags, Status& status) {
    if (!share().active) {
        return;
    }
    int const saved = errno;
    if ((flags & AT_EMPTY_PATH) != 0 && *path == '\0') {
        showOpened(folder, status);
    } else if (int const entry = openedEntry(folder, path, (flags & AT_SYMLINK_NOFOLLOW) == 0); entry >= 0) {
        dev_t device = 0;
        ino_t inode = 0;
        if (identityOf(entry, device, inode) && sameEntry(status, device, inode)) {
            showOpened(entry, status);
        }
        ::syscall(SYS_close, entry);
    }
    errno = saved;
}

// A status call's result, with the status shown as the share does where the call succeeded (and so
// had a path and a status to fill).
template <typename Status>
int namedResult(int const result, int const folder, char const* const path, int const flags, Status* const status) {
    if (result == 0) {
        showNamed(folder, path, flags, *status);
    }
    return result;
}

template <typename Status>
int openedResult(int const result, int const descriptor, Status* const status) {
    if (result == 0) {
        int const saved = errno;
        showOpened(descriptor, *status);
        errno = saved;
    }
    return result;
}

} // namespace

// The interposed calls: each hands the call on and shows its status as the share does.
extern "C" {

int stat(char const* const path, struct stat* const status) {
    static auto* const next = nextDefinition<int(char const*, struct stat*)>("stat");
    return namedResult(next(path, status), AT_FDCWD, path, 0, status);
}

int stat64(char const* const path, struct stat64* const status) {
    static auto* const next = nextDefinition<int(char const*, struct stat64*)>("stat64");
    return namedResult(next(path, status), AT_FDCWD, path, 0, status);
}

int lstat(char const* const path, struct stat* const status) {
    static auto* const next = nextDefinition<int(char const*, struct stat*)>("lstat");
    return namedResult(next(path, status), AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, status);
}

int lstat64(char const* const path, struct stat64* const status) {
    static auto* const next = nextDefinition<int(char const*, struct stat64*)>("lstat64");
    return namedResult(next(path, status), AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, status);
}

int fstat(int const descriptor, struct stat* const status) {
    static auto* const next = nextDefinition<int(int, struct stat*)>("fstat");
    return openedResult(next(descriptor, status), descriptor, status);
}

int fstat64(int const descriptor, struct stat64* const status) {
    static auto* const next = nextDefinition<int(int, struct stat64*)>("fstat64");
    return openedResult(next(descriptor, status), descriptor, status);
}

int fstatat(int const folder, char const* const path, struct stat* const status, int const flags) {
    static auto* const next = nextDefinition<int(int, char const*, struct stat*, int)>("fstatat");
    return namedResult(next(folder, path, status, flags), folder, path, flags, status);
}

int fstatat64(int const folder, char const* const path, struct stat64* const status, int const flags) {
    static auto* const next = nextDefinition<int(int, char const*, struct stat64*, int)>("fstatat64");
    return namedResult(next(folder, path, status, flags), folder, path, flags, status);
}

int statx(int const folder, char const* const path, int const flags, unsigned int const mask,
          struct statx* const status) {
    static auto* const next = nextDefinition<int(int, char const*, int, unsigned int, struct statx*)>("statx");
    return namedResult(next(folder, path, flags, mask, status), folder, path, flags, status);
}

int __xstat(int const version, char const* const path, struct stat* const status) {
    static auto* const next = nextDefinition<int(int, char const*, struct stat*)>("__xstat");
    return namedResult(next(version, path, status), AT_FDCWD, path, 0, status);
}

int __xstat64(int const version, char const* const path, struct stat64* const status) {
    static auto* const next = nextDefinition<int(int, char const*, struct stat64*)>("__xstat64");
    return namedResult(next(version, path, status), AT_FDCWD, path, 0, status);
}

int __lxstat(int const version, char const* const path, struct stat* const status) {
    static auto* const next = nextDefinition<int(int, char const*, struct stat*)>("__lxstat");
    return namedResult(next(version, path, status), AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, status);
}

int __lxstat64(int const version, char const* const path, struct stat64* const status) {
    static auto* const next = nextDefinition<int(int, char const*, struct stat64*)>("__lxstat64");
    return namedResult(next(version, path, status), AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, status);
}

int __fxstat(int const version, int const descriptor, struct stat* const status) {
    static auto* const next = nextDefinition<int(int, int, struct stat*)>("__fxstat");
    return openedResult(next(version, descriptor, status), descriptor, status);
}

int __fxstat64(int const version, int const descriptor, struct stat64* const status) {
    static auto* const next = nextDefinition<int(int, int, struct stat64*)>("__fxstat64");
    return openedResult(next(version, descriptor, status), descriptor, status);
}

int __fxstatat(int const version, int const folder, char const* const path, struct stat* const status,
               int const flags) {
    static auto* const next = nextDefinition<int(int, int, char const*, struct stat*, int)>("__fxstatat");
    return namedResult(next(version, folder, path, status, flags), folder, path, flags, status);
}

int __fxstatat64(int const version, int const folder, char const* const path, struct stat64* const status,
                 int const flags) {
    static auto* const next = nextDefinition<int(int, int, char const*, struct stat64*, int)>("__fxstatat64");
    return namedResult(next(version, folder, path, status, flags), folder, path, flags, status);
}

} // extern "C"
