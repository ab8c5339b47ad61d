#include "base/system/EventFile.h"

#include "base/common/Exception.h"
#include "base/common/ScopeGuard.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Detail {

namespace {

// Where the system keeps named semaphores, and the start of their file names.
constexpr char const* SHARED_MEMORY_FOLDER = "/dev/shm";
constexpr char const* SEMAPHORE_PREFIX = "/sem.";
constexpr mode_t OWNER_ONLY = 0600;
// Permission bits that let users other than the owner change a file.
constexpr mode_t WRITABLE_BY_OTHERS = S_IWGRP | S_IWOTH;
constexpr std::size_t EVENT_SIZE = sizeof(sem_t);
// A semaphore shared between processes, not only between the threads of one.
constexpr int SHARED_BETWEEN_PROCESSES = 1;

[[noreturn]] void refuse(std::string const& path, std::string const& reason) {
    throw Exception(String::fromUtf8(("'" + path + "' is no event (" + reason + ")").c_str()));
}

[[noreturn]] void fail(std::string const& path, int const error) {
    throw Exception(String::fromUtf8(("'" + path + "': " + std::strerror(error)).c_str()));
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

} // namespace

std::string EventFile::pathOf(std::string const& name) {
    return SHARED_MEMORY_FOLDER + std::string(SEMAPHORE_PREFIX) + name;
}

EventFile::~EventFile() {
    if (mSemaphore) {
        ::munmap(mSemaphore, EVENT_SIZE);
    }
}

EventFile::Found EventFile::open(std::string const& path) {
    // Links are not followed and a pipe does not hold the open: whatever is there is judged as it is.
    int const descriptor = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        int const error = errno;
        if (error == ENOENT) {
            return Found::Nothing;
        }
        // A folder, a link or a file this user may not open: judged by its owner and kind.
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            fail(path, error);
        }
        if (status.st_uid != ::geteuid()) {
            return Found::OtherUsers;
        }
        if (!S_ISREG(status.st_mode)) {
            refuse(path, kindOf(status.st_mode));
        }
        fail(path, error);
    }
    auto const closing = ScopeGuard([descriptor] { ::close(descriptor); });
    // The checks read the file that was opened, not whatever the name leads to by now.
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        fail(path, errno);
    }
    if (status.st_uid != ::geteuid()) {
        return Found::OtherUsers;
    }
    if (!S_ISREG(status.st_mode)) {
        refuse(path, kindOf(status.st_mode));
    }
    // Another user who may write the file could cut it short under the mapping.
    if ((status.st_mode & WRITABLE_BY_OTHERS) != 0) {
        refuse(path, "a file other users may write");
    }
    if (static_cast<std::size_t>(status.st_size) < EVENT_SIZE) {
        std::string const shortFile = "a file of " + std::to_string(status.st_size) +
                                      " bytes, shorter than an event's " + std::to_string(EVENT_SIZE);
        refuse(path, status.st_size == 0 ? std::string("an empty file") : shortFile);
    }
    map(descriptor, path);
    return Found::Event;
}

bool EventFile::create(std::string const& path) {
    // The event is written whole into a file without a name, which is then linked under the name
    // in one step: a name already taken keeps what it holds.
    int const descriptor = ::open(SHARED_MEMORY_FOLDER, O_TMPFILE | O_RDWR | O_CLOEXEC, OWNER_ONLY);
    if (descriptor < 0) {
        fail(path, errno);
    }
    auto const closing = ScopeGuard([descriptor] { ::close(descriptor); });
    sem_t initial;
    std::memset(&initial, 0, sizeof(initial));
    sem_init(&initial, SHARED_BETWEEN_PROCESSES, 0u);
    ssize_t const written = ::pwrite(descriptor, &initial, EVENT_SIZE, 0);
    if (written != static_cast<ssize_t>(EVENT_SIZE)) {
        fail(path, written < 0 ? errno : EIO);
    }
    // The file without a name is reached through its descriptor's entry.
    std::string const unnamed = "/proc/self/fd/" + std::to_string(descriptor);
    if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EEXIST) {
            return false;
        }
        fail(path, errno);
    }
    map(descriptor, path);
    return true;
}

void EventFile::map(int const descriptor, std::string const& path) {
    void* const mapping = ::mmap(nullptr, EVENT_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapping == MAP_FAILED) {
        fail(path, errno);
    }
    mSemaphore = static_cast<sem_t*>(mapping);
}

} // namespace Tessra::Detail
