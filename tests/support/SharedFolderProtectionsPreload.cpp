// The system's protections of shared sticky folders, as a Debian host sets them
// (fs.protected_fifos = 1, fs.protected_hardlinks = 1, fs.protected_regular = 2,
// fs.protected_symlinks = 1), for the tests of a host whose kernel has them off. Loaded into a
// process through LD_PRELOAD, which the processes it starts inherit, it refuses what the kernel
// would refuse, with the kernel's errno, before it hands the call on:
// - an open that may create (O_CREAT without O_EXCL) of an existing regular file or FIFO in a sticky
//   folder that every user may write, or of a regular file in a sticky folder that its group may
//   write, when the file belongs neither to this user nor to the folder's owner: EACCES;
// - following a link, as the last name of a path (the kernel judges no link within it), that lies
//   in a sticky folder every user may write and belongs neither to this user nor to the folder's
//   owner: EACCES;
// - a hard link to another user's file that is not a regular file this user may read and write
//   (nor setuid, nor setgid and group-executable), unless this user holds CAP_FOWNER: EPERM.
// Root is no exception to the first two. "This user" is the effective one. The calls judged are
// those the program and its tests make: the opens (glibc's fopen opens through calls of its own,
// so it is judged here too), the status and access checks that follow a link, and the hard links.
// A process without the variable loads none of this and behaves as the host makes it.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The kernel's limit on the links one path may pass through; past it the call itself fails (ELOOP).
constexpr int MAX_LINK_HOPS = 40;

// A folder every user may add entries to, while only an entry's owner may remove it (as /tmp).
constexpr mode_t SHARED_STICKY = S_ISVTX | S_IWOTH;

// The definition a call of this library hands on to: the C library's, or a sanitizer's before it.
template <typename Function>
Function* nextDefinition(char const* const name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

// The status of an entry as the system gives it, bypassing this library's own fstatat.
int systemStatus(int const folder, char const* const path, struct stat& status, int const flags) {
    static auto* const next = nextDefinition<int(int, char const*, struct stat*, int)>("fstatat");
    return next(folder, path, &status, flags);
}

bool sameFile(struct stat const& one, struct stat const& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// A file as a call names it: a path, relative to a folder's descriptor (or the working folder)
// unless it begins with '/'.
struct Named {
    int folder = AT_FDCWD;
    char path[PATH_MAX] = {};
    // The path ended in a slash: it names a folder, and the system follows a link there whatever
    // the call asked. The slashes are not kept, so that the link itself can be looked at.
    bool folderOnly = false;

    // Whether the path fitted; a longer one is left to the system, which refuses it.
    bool set(int const from, char const* const text, bool const inFolderOnly) {
        std::size_t length = std::strlen(text);
        if (length >= sizeof(path)) {
            return false;
        }
        folder = from;
        folderOnly = inFolderOnly;
        for (; length > 1 && text[length - 1] == '/'; --length) {
            folderOnly = true;
        }
        std::memcpy(path, text, length);
        path[length] = '\0';
        return true;
    }

    // The folder holding the last name: "." for a bare name.
    void parent(char (&folderPath)[PATH_MAX]) const {
        char const* const slash = std::strrchr(path, '/');
        if (slash == nullptr) {
            std::strcpy(folderPath, ".");
            return;
        }
        std::size_t const length = slash == path ? 1 : std::size_t(slash - path);
        std::memcpy(folderPath, path, length);
        folderPath[length] = '\0';
    }
};

// The kernel's rule for following a link (fs.protected_symlinks = 1).
bool linkRefused(struct stat const& folder, struct stat const& link) {
    uid_t const follower = ::geteuid();
    return link.st_uid != follower && (folder.st_mode & SHARED_STICKY) == SHARED_STICKY && folder.st_uid != link.st_uid;
}

// The kernel's rule for an open that may create, met by an existing file
// (fs.protected_fifos = 1, fs.protected_regular = 2).
bool createRefused(struct stat const& folder, struct stat const& file) {
    bool const regular = S_ISREG(file.st_mode);
    if ((!regular && !S_ISFIFO(file.st_mode)) || (folder.st_mode & S_ISVTX) == 0 || file.st_uid == folder.st_uid ||
        file.st_uid == ::geteuid()) {
        return false;
    }
    return (folder.st_mode & S_IWOTH) != 0 || (regular && (folder.st_mode & S_IWGRP) != 0);
}

// Follows the links at the end of `named` as the kernel does, each judged in the folder that holds
// it: `named` ends on the last entry reached. EACCES for a link the kernel refuses to follow; 0
// otherwise, where the system has the last word (a missing entry, too many links, a path too long).
int followLastLinks(Named& named, bool const follow) {
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        char folderPath[PATH_MAX];
        named.parent(folderPath);
        struct stat link {};
        struct stat folder {};
        if ((!follow && !named.folderOnly) || systemStatus(named.folder, named.path, link, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(link.st_mode) || systemStatus(named.folder, folderPath, folder, 0) != 0) {
            return 0;
        }
        if (linkRefused(folder, link)) {
            return EACCES;
        }
        // Step 1: the link's text, from the folder that holds the link unless it is absolute.
        char text[PATH_MAX];
        ssize_t const length = ::readlinkat(named.folder, named.path, text, sizeof(text) - 1);
        if (length < 0) {
            return 0;
        }
        text[length] = '\0';
        char joined[PATH_MAX];
        bool const joinedFits = std::snprintf(joined, sizeof(joined), "%s/%s", folderPath, text) < int(sizeof(joined));
        Named next{};
        if (!(text[0] == '/' ? next.set(named.folder, text, named.folderOnly)
                             : joinedFits && next.set(named.folder, joined, named.folderOnly))) {
            return 0;
        }
        // Step 2: the system's own links to open files (/proc/self/fd/1 of a pipe names "pipe:[1234]")
        // lead where their text does not: the system goes there straight, with no folder to judge.
        struct stat reached {};
        struct stat byText {};
        if (systemStatus(named.folder, named.path, reached, 0) == 0 &&
            (systemStatus(next.folder, next.path, byText, 0) != 0 || !sameFile(reached, byText))) {
            return 0;
        }
        named = next;
    }
    return 0;
}

// What the kernel answers an open of `path` with `flags` before it opens anything: 0 where it goes on.
int openRefusal(int const folder, char const* const path, int const flags) {
    // O_PATH drops O_CREAT; O_EXCL never follows a last link and fails on any existing entry.
    bool const creates = (flags & O_CREAT) != 0 && (flags & O_PATH) == 0;
    bool const exclusive = creates && (flags & O_EXCL) != 0;
    Named named{};
    if (!named.set(folder, path, false)) {
        return 0;
    }
    if (int const refusal = followLastLinks(named, (flags & O_NOFOLLOW) == 0 && !exclusive)) {
        return refusal;
    }
    // Only a folder can end a path that ends in a slash, and an open that may create refuses it.
    char folderPath[PATH_MAX];
    named.parent(folderPath);
    struct stat file {};
    struct stat holder {};
    if (!creates || exclusive || named.folderOnly ||
        systemStatus(named.folder, named.path, file, AT_SYMLINK_NOFOLLOW) != 0 ||
        systemStatus(named.folder, folderPath, holder, 0) != 0) {
        return 0;
    }
    return createRefused(holder, file) ? EACCES : 0;
}

// What the kernel answers a call that follows the last link of `path` unless `flags` say not to.
int followRefusal(int const folder, char const* const path, int const flags) {
    Named named{};
    return named.set(folder, path, false) ? followLastLinks(named, (flags & AT_SYMLINK_NOFOLLOW) == 0) : 0;
}

bool holdsCapability(int const capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    constexpr int BITS_PER_WORD = 32;
    return ::syscall(SYS_capget, &header, data) == 0 &&
           (data[capability / BITS_PER_WORD].effective & (1u << (capability % BITS_PER_WORD))) != 0;
}

// What the kernel answers a hard link to `path` (fs.protected_hardlinks = 1): its owner, or a user
// holding CAP_FOWNER, may link any file; any other user only a regular file it may read and write,
// neither setuid nor setgid and group-executable, which a link cannot turn into a way to run or keep
// something of another user's. As the system does, it looks up the file first (following a last link
// only where `flags` ask), then the new name, which fails the call when it is taken.
int hardLinkRefusal(int const folder, char const* const path, int const newFolder, char const* const newPath,
                    int const flags) {
    static auto* const access = nextDefinition<int(int, char const*, int, int)>("faccessat");
    Named source{};
    if (!source.set(folder, path, false)) {
        return 0;
    }
    if (int const refusal = followLastLinks(source, (flags & AT_SYMLINK_FOLLOW) != 0)) {
        return refusal;
    }
    // A descriptor's own file (AT_EMPTY_PATH) is judged as any other.
    int const emptyPath = flags & AT_EMPTY_PATH;
    struct stat taken {};
    struct stat file {};
    if (systemStatus(newFolder, newPath, taken, AT_SYMLINK_NOFOLLOW) == 0 ||
        systemStatus(source.folder, source.path, file, AT_SYMLINK_NOFOLLOW | emptyPath) != 0 ||
        file.st_uid == ::geteuid() || holdsCapability(CAP_FOWNER)) {
        return 0;
    }
    bool const runnable = (file.st_mode & S_ISUID) != 0 || (file.st_mode & (S_ISGID | S_IXGRP)) == (S_ISGID | S_IXGRP);
    bool const safe =
        S_ISREG(file.st_mode) && !runnable &&
        access(source.folder, source.path, R_OK | W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW | emptyPath) == 0;
    return safe ? 0 : EPERM;
}

// The flags an open with fopen's `mode` passes to the system.
int fopenFlags(char const* const mode) {
    int flags = mode[0] == 'w' || mode[0] == 'a' ? O_CREAT : 0;
    if (std::strchr(mode, 'x') != nullptr) {
        flags |= O_EXCL;
    }
    return flags;
}

// A refusal as the system gives it: errno set and the call's failure value.
template <typename Result>
Result refused(int const error, Result const failure) {
    errno = error;
    return failure;
}

} // namespace

// The interposed calls: each judges as the kernel would and hands the call on when it passes. An
// open's mode is read only where the call carries one.
extern "C" {

int open(char const* const path, int const flags, ...) {
    static auto* const next = nextDefinition<int(char const*, int, ...)>("open");
    va_list arguments;
    va_start(arguments, flags);
    mode_t const mode = __OPEN_NEEDS_MODE(flags) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    int const refusal = openRefusal(AT_FDCWD, path, flags);
    return refusal != 0 ? refused(refusal, -1) : next(path, flags, mode);
}

int openat(int const folder, char const* const path, int const flags, ...) {
    static auto* const next = nextDefinition<int(int, char const*, int, ...)>("openat");
    va_list arguments;
    va_start(arguments, flags);
    mode_t const mode = __OPEN_NEEDS_MODE(flags) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    int const refusal = openRefusal(folder, path, flags);
    return refusal != 0 ? refused(refusal, -1) : next(folder, path, flags, mode);
}

int creat(char const* const path, mode_t const mode) {
    static auto* const next = nextDefinition<int(char const*, mode_t)>("creat");
    int const refusal = openRefusal(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC);
    return refusal != 0 ? refused(refusal, -1) : next(path, mode);
}

FILE* fopen(char const* const path, char const* const mode) {
    static auto* const next = nextDefinition<FILE*(char const*, char const*)>("fopen");
    int const refusal = openRefusal(AT_FDCWD, path, fopenFlags(mode));
    return refusal != 0 ? refused<FILE*>(refusal, nullptr) : next(path, mode);
}

// The large-file names of the opens are the same calls on this system.
int open64(char const* path, int flags, ...) __attribute__((alias("open")));
int openat64(int folder, char const* path, int flags, ...) __attribute__((alias("openat")));
int creat64(char const* path, mode_t mode) __attribute__((alias("creat")));
FILE* fopen64(char const* path, char const* mode) __attribute__((alias("fopen")));

int stat(char const* const path, struct stat* const status) {
    static auto* const next = nextDefinition<int(char const*, struct stat*)>("stat");
    int const refusal = followRefusal(AT_FDCWD, path, 0);
    return refusal != 0 ? refused(refusal, -1) : next(path, status);
}

int stat64(char const* const path, struct stat64* const status) {
    static auto* const next = nextDefinition<int(char const*, struct stat64*)>("stat64");
    int const refusal = followRefusal(AT_FDCWD, path, 0);
    return refusal != 0 ? refused(refusal, -1) : next(path, status);
}

int fstatat(int const folder, char const* const path, struct stat* const status, int const flags) {
    static auto* const next = nextDefinition<int(int, char const*, struct stat*, int)>("fstatat");
    int const refusal = followRefusal(folder, path, flags);
    return refusal != 0 ? refused(refusal, -1) : next(folder, path, status, flags);
}

int fstatat64(int const folder, char const* const path, struct stat64* const status, int const flags) {
    static auto* const next = nextDefinition<int(int, char const*, struct stat64*, int)>("fstatat64");
    int const refusal = followRefusal(folder, path, flags);
    return refusal != 0 ? refused(refusal, -1) : next(folder, path, status, flags);
}

int statx(int const folder, char const* const path, int const flags, unsigned int const mask,
          struct statx* const status) {
    static auto* const next = nextDefinition<int(int, char const*, int, unsigned int, struct statx*)>("statx");
    int const refusal = followRefusal(folder, path, flags);
    return refusal != 0 ? refused(refusal, -1) : next(folder, path, flags, mask, status);
}

int access(char const* const path, int const mode) {
    static auto* const next = nextDefinition<int(char const*, int)>("access");
    int const refusal = followRefusal(AT_FDCWD, path, 0);
    return refusal != 0 ? refused(refusal, -1) : next(path, mode);
}

int faccessat(int const folder, char const* const path, int const mode, int const flags) {
    static auto* const next = nextDefinition<int(int, char const*, int, int)>("faccessat");
    int const refusal = followRefusal(folder, path, flags);
    return refusal != 0 ? refused(refusal, -1) : next(folder, path, mode, flags);
}

int link(char const* const path, char const* const newPath) {
    static auto* const next = nextDefinition<int(char const*, char const*)>("link");
    int const refusal = hardLinkRefusal(AT_FDCWD, path, AT_FDCWD, newPath, 0);
    return refusal != 0 ? refused(refusal, -1) : next(path, newPath);
}

int linkat(int const folder, char const* const path, int const newFolder, char const* const newPath, int const flags) {
    static auto* const next = nextDefinition<int(int, char const*, int, char const*, int)>("linkat");
    int const refusal = hardLinkRefusal(folder, path, newFolder, newPath, flags);
    return refusal != 0 ? refused(refusal, -1) : next(folder, path, newFolder, newPath, flags);
}

} // extern "C"
