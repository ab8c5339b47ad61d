#include "base/system/EventFile.h"

#include "base/common/Exception.h"
#include "base/common/ScopeGuard.h"
#include "base/system/GroupMembers.h"
#include "base/system/SemOpenTemporaries.h"
#include "base/system/SemaphoreContent.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Tessra::Detail {

namespace {

// Where the system keeps named semaphores, and the start of their file names.
constexpr char const* SHARED_MEMORY_FOLDER = "/dev/shm";
constexpr char const* SEMAPHORE_PREFIX = "/sem.";
// How long a second name of the form of sem_open's temporary one may stay before the file is refused:
// sem_open removes it right after it links the file under the event's name, so it goes within this
// even on a loaded machine, while a name of another program's file stays. And how often it is looked at.
constexpr std::chrono::milliseconds TEMPORARY_NAME_WAIT{1000};
constexpr std::chrono::milliseconds TEMPORARY_NAME_POLL{1};
// The folder of this process's open files, through which a file without a name is linked.
constexpr char const* OWN_DESCRIPTORS = "/proc/self/fd/";
constexpr mode_t OWNER_ONLY = 0600;
constexpr mode_t PERMISSION_BITS = 07777;
// The extended attribute of a file's access list, whose entries may let other users write it.
constexpr char const* ACCESS_LIST = "system.posix_acl_access";
// A semaphore shared between processes, not only between the threads of one.
constexpr int SHARED_BETWEEN_PROCESSES = 1;

[[noreturn]] void refuse(std::string const& path, std::string const& reason) {
    throw Exception(String::fromUtf8(("'" + path + "' is no event (" + reason + ")").c_str()));
}

[[noreturn]] void fail(std::string const& what, int const error) {
    throw Exception(String::fromUtf8((what + ": " + std::strerror(error)).c_str()));
}

[[noreturn]] void fail(std::string const& path, std::string const& step, int const error) {
    fail("could not " + step + " '" + path + "'", error);
}

// What a file that is not a regular one is, as the refusal names it.
std::string kindOf(mode_t const mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    if (S_ISFIFO(mode)) {
        return "a pipe";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "a device";
}

std::string octal(mode_t const mode) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & PERMISSION_BITS));
    return text;
}

// Who besides the owner may write the open file, as the system decides it; empty when nobody.
std::string otherWriters(int const descriptor, struct stat const& status) {
    if ((status.st_mode & S_IWOTH) != 0) {
        return "mode " + octal(status.st_mode) + ": every user may write it";
    }
    if ((status.st_mode & S_IWGRP) == 0) {
        return {};
    }
    // With an access list, the group's bits are the list's mask: the most it grants any user or
    // group it names, which the mode does not show.
    if (::fgetxattr(descriptor, ACCESS_LIST, nullptr, 0) > 0) {
        return "mode " + octal(status.st_mode) + " with an access list: users it names may write it";
    }
    // As far as the user and group databases list the group's members: where they list none, a
    // waiter should make the event writable by its owner alone.
    if (groupHoldsOtherUsers(status.st_gid, ::geteuid())) {
        return "mode " + octal(status.st_mode) + ": its group " + std::to_string(status.st_gid) +
               " holds other users, who may write it";
    }
    return {};
}

// The names of a file that has more than one, as a refusal lists them: those in the shared-memory
// folder; a name in a folder below it is counted, not named.
std::string namesListed(nlink_t const names, std::vector<std::string> const& others) {
    std::string text = "a file of " + std::to_string(names) + " names";
    for (std::size_t index = 0; index < others.size(); ++index) {
        text += (index == 0 ? ", also '" : ", '") + std::string(SHARED_MEMORY_FOLDER) + "/" + others[index] + "'";
    }
    return text;
}

// Refuses the open file when it has a name besides `path` that lasts. Only sem_open's temporary name
// of a waiter's event that is being made is no other file's, and sem_open removes it right after it
// links the file under the event's name: such a name is waited for, a short while at most, and a
// file whose names are still changing is read again. Any other name, or one that stays past the
// wait, may be any file of the user's (another program's semaphore, as sem_open("/render") names
// "sem.render"), which a post through this name would change.
void refuseLastingNames(int const descriptor, std::string const& path) {
    std::string const own = path.substr(path.rfind('/') + 1);
    auto const deadline = std::chrono::steady_clock::now() + TEMPORARY_NAME_WAIT;
    for (;;) {
        // 1. One name (or none left: the file is gone from the name, which the caller sees) is the rule.
        struct stat before {};
        if (::fstat(descriptor, &before) != 0) {
            fail(path, "look at", errno);
        }
        if (before.st_nlink <= 1) {
            return;
        }
        // 2. The other names as they stand, when they stood still while they were read.
        std::vector<std::string> const others = otherNamesOf(before, SHARED_MEMORY_FOLDER, own);
        struct stat after {};
        if (::fstat(descriptor, &after) != 0) {
            fail(path, "look at", errno);
        }
        bool const settled = after.st_nlink == before.st_nlink;
        bool const onlyTemporaries = !others.empty() && others.size() + 1 == before.st_nlink &&
                                     std::all_of(others.begin(), others.end(),
                                                 [](std::string const& name) { return isSemOpenTemporaryName(name); });
        // 3. A name that is no temporary one is refused at once; a temporary one once the wait is over.
        if ((settled && !onlyTemporaries) || std::chrono::steady_clock::now() >= deadline) {
            refuse(path,
                   namesListed(after.st_nlink, settled ? others : otherNamesOf(after, SHARED_MEMORY_FOLDER, own)));
        }
        std::this_thread::sleep_for(TEMPORARY_NAME_POLL);
    }
}

// Whether the name still leads to the open file: a waiter may remove the event's name, or make the
// event anew under it, after this run opened it.
bool stillNamed(std::string const& path, struct stat const& status) {
    struct stat named {};
    return ::lstat(path.c_str(), &named) == 0 && named.st_dev == status.st_dev && named.st_ino == status.st_ino;
}

// Refuses a regular file of this user that is no event, judged by its status: other names of the
// file, other writers, another size.
void judgeStatus(int const descriptor, struct stat const& status, std::string const& path) {
    // Another name may be any file of the user's: a post through this one would change it.
    refuseLastingNames(descriptor, path);
    // Only a file nobody else may write is mapped: another writer could cut it short under the
    // mapping, which kills the run with SIGBUS, or write into it what makes a post abort. A
    // descriptor opened while others could write the file keeps that access after a chmod, so the
    // advice is to make the file anew.
    if (std::string const writers = otherWriters(descriptor, status); !writers.empty()) {
        throw Exception(String::fromUtf8(
            ("'" + path + "' is a file other users may write (" + writers +
             "); a program that makes the event before a run should remove it and make it again so that only its "
             "owner may write it (mode 0600, or 0644 under umask 022), or leave it to the run to make")
                .c_str()));
    }
    if (status.st_size == 0) {
        refuse(path, "an empty file");
    }
    if (static_cast<std::size_t>(status.st_size) != SEMAPHORE_SIZE) {
        refuse(path, "a file of " + std::to_string(status.st_size) + " bytes, " +
                         (static_cast<std::size_t>(status.st_size) < SEMAPHORE_SIZE ? "shorter" : "longer") +
                         " than an event's " + std::to_string(SEMAPHORE_SIZE));
    }
}

// Refuses a file of an event's size whose bytes are no event, read without writing anything.
void judgeContent(int const descriptor, std::string const& path) {
    unsigned char bytes[SEMAPHORE_SIZE] = {};
    ssize_t const got = ::pread(descriptor, bytes, SEMAPHORE_SIZE, 0);
    if (got < 0) {
        fail(path, "read", errno);
    }
    if (static_cast<std::size_t>(got) != SEMAPHORE_SIZE) {
        refuse(path, "a file that shrank while it was read");
    }
    if (std::string const fault = semaphoreContentFault(bytes); !fault.empty()) {
        refuse(path, std::to_string(SEMAPHORE_SIZE) + " bytes that are not an event's: " + fault);
    }
}

} // namespace

std::string EventFile::pathOf(std::string const& name) {
    return SHARED_MEMORY_FOLDER + std::string(SEMAPHORE_PREFIX) + name;
}

EventFile::~EventFile() {
    if (mSemaphore) {
        ::munmap(mSemaphore, SEMAPHORE_SIZE);
    }
}

EventFile::Found EventFile::open(std::string const& path) {
    // Links are not followed and a pipe does not hold the open: whatever is there is judged as it is.
    // Opening for writing writes nothing; the file is written only once it is judged an event.
    int const descriptor = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        int const error = errno;
        if (error == ENOENT) {
            return Found::Nothing;
        }
        // A folder, a link or a file this user may not open: judged by its owner and kind.
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            fail(path, "look at", error);
        }
        if (status.st_uid != ::geteuid()) {
            return Found::OtherUsers;
        }
        if (!S_ISREG(status.st_mode)) {
            refuse(path, kindOf(status.st_mode));
        }
        fail(path, "open", error);
    }
    auto const closing = ScopeGuard([descriptor] { ::close(descriptor); });
    // The checks read the file that was opened, not whatever the name leads to by now.
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        fail(path, "look at", errno);
    }
    if (status.st_uid != ::geteuid()) {
        return Found::OtherUsers;
    }
    if (!S_ISREG(status.st_mode)) {
        refuse(path, kindOf(status.st_mode));
    }
    // A file that has left the name since it was opened is not judged, and not used once judged: the
    // event is the one under the name, which the caller opens again.
    if (!stillNamed(path, status)) {
        return Found::Replaced;
    }
    judgeStatus(descriptor, status, path);
    judgeContent(descriptor, path);
    if (!stillNamed(path, status)) {
        return Found::Replaced;
    }
    map(descriptor, path);
    return Found::Event;
}

bool EventFile::create(std::string const& path) {
    // The event is written whole into a file without a name, which is then linked under the name
    // in one step: a name already taken keeps what it holds.
    int const descriptor = ::open(SHARED_MEMORY_FOLDER, O_TMPFILE | O_RDWR | O_CLOEXEC, OWNER_ONLY);
    if (descriptor < 0) {
        fail("could not make the event's file without a name in '" + std::string(SHARED_MEMORY_FOLDER) + "'", errno);
    }
    auto const closing = ScopeGuard([descriptor] { ::close(descriptor); });
    sem_t initial;
    std::memset(&initial, 0, sizeof(initial));
    sem_init(&initial, SHARED_BETWEEN_PROCESSES, 0u);
    ssize_t const written = ::pwrite(descriptor, &initial, SEMAPHORE_SIZE, 0);
    if (written != static_cast<ssize_t>(SEMAPHORE_SIZE)) {
        fail("could not write the event's file without a name in '" + std::string(SHARED_MEMORY_FOLDER) + "'",
             written < 0 ? errno : EIO);
    }
    // The file without a name is reached through its descriptor's entry, which only a mounted /proc
    // has: a missing entry is told apart from a failure of the name.
    std::string const unnamed = OWN_DESCRIPTORS + std::to_string(descriptor);
    if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        int const error = errno;
        if (error == EEXIST) {
            return false;
        }
        if (error == ENOENT && ::faccessat(AT_FDCWD, unnamed.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
            fail("could not link the event's new file under '" + path + "' through '" + unnamed +
                     "' (is /proc mounted?)",
                 errno);
        }
        fail(path, "link the event's new file under", error);
    }
    map(descriptor, path);
    return true;
}

void EventFile::map(int const descriptor, std::string const& path) {
    void* const mapping = ::mmap(nullptr, SEMAPHORE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapping == MAP_FAILED) {
        fail(path, "map", errno);
    }
    mSemaphore = static_cast<sem_t*>(mapping);
}

} // namespace Tessra::Detail
