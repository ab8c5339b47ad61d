#include "base/system/Unix.h"

#include "base/common/Exception.h"
#include "base/io/LinkFollowing.h"

#include <cpuid.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace Tessra::Unix {

namespace {

struct FileIdentityHash {
    std::size_t operator()(FileIdentity const& identity) const noexcept {
        return static_cast<std::size_t>(identity.id());
    }
};

// The write locks this process holds: file identity -> the descriptor the lock was taken through.
std::unordered_map<FileIdentity, int, FileIdentityHash> gLocks;
std::mutex gLocksMutex;

FileIdentity identityFromStatus(struct stat const& status) {
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// An open-file-description lock over the whole file, however far it grows; never waits.
bool setDescriptionLock(int descriptor, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
}

Optional<String> hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0) {
        return NULL_OPTIONAL;
    }
    return fromSystemText(name);
}

// The processor's brand text from CPUID leaves 0x80000002 to 0x80000004, without the padding
// blanks some processors put in front.
Optional<String> processorBrand() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) == 0 || eax < 0x80000004u) {
        return NULL_OPTIONAL;
    }
    unsigned int words[12] = {};
    for (unsigned int leaf = 0; leaf < 3; ++leaf) {
        __get_cpuid(0x80000002u + leaf, &words[leaf * 4], &words[leaf * 4 + 1], &words[leaf * 4 + 2],
                    &words[leaf * 4 + 3]);
    }
    char brand[sizeof(words) + 1] = {};
    std::memcpy(brand, words, sizeof(words));
    char const* start = brand;
    while (*start == ' ') {
        ++start;
    }
    return String(start);
}

} // namespace

Optional<FileIdentity> identityOf(int descriptor) {
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        return NULL_OPTIONAL;
    }
    return identityFromStatus(status);
}

namespace {

// The status of the file `path` leads to, links followed as the writers follow them (the walk's
// refusal of a planted link throws); the errno of a failed look, 0 when it succeeded.
int followedStatus(FilePath const& path, struct stat& status) {
    FilePath const followed = Io::followedPath(path);
    return ::stat(followed.platformStr().cStr(), &status) == 0 ? 0 : errno;
}

} // namespace

Optional<FileIdentity> identityOf(FilePath const& path) {
    struct stat status;
    try {
        if (followedStatus(path, status) != 0) {
            return NULL_OPTIONAL;
        }
    } catch (Exception const&) {
        return NULL_OPTIONAL;
    }
    return identityFromStatus(status);
}

FileIdentity existingIdentityOf(FilePath const& path) {
    struct stat status;
    if (int const error = followedStatus(path, status); error != 0) {
        throw Exception::fileAccess(path, error);
    }
    return identityFromStatus(status);
}

bool setWriteLock(std::FILE* file) {
    if (!file) {
        return false;
    }
    int const descriptor = ::fileno(file);
    // Only a regular file keeps what its writers write: a device, a FIFO or a terminal is shared by
    // every writer that has it open (two runs writing /dev/null), so none of them is locked.
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        return true;
    }
    FileIdentity const identity = identityFromStatus(status);
    std::lock_guard<std::mutex> const guard(gLocksMutex);
    if (gLocks.count(identity) != 0) {
        return false;
    }
    if (!setDescriptionLock(descriptor, F_WRLCK)) {
        return false;
    }
    gLocks.emplace(identity, descriptor);
    return true;
}

bool isLocked(std::FILE* file) {
    if (!file) {
        return false;
    }
    Optional<FileIdentity> const identity = identityOf(::fileno(file));
    if (!identity.hasValue()) {
        return false;
    }
    std::lock_guard<std::mutex> const guard(gLocksMutex);
    return gLocks.count(identity.value()) != 0;
}

bool isOwnerOfLock(std::FILE* file) {
    if (!file) {
        return false;
    }
    int const descriptor = ::fileno(file);
    Optional<FileIdentity> const identity = identityOf(descriptor);
    if (!identity.hasValue()) {
        return false;
    }
    std::lock_guard<std::mutex> const guard(gLocksMutex);
    auto const found = gLocks.find(identity.value());
    return found != gLocks.end() && found->second == descriptor;
}

bool unlock(std::FILE* file) {
    if (!file) {
        return false;
    }
    int const descriptor = ::fileno(file);
    Optional<FileIdentity> const identity = identityOf(descriptor);
    if (!identity.hasValue()) {
        return false;
    }
    std::lock_guard<std::mutex> const guard(gLocksMutex);
    auto const found = gLocks.find(identity.value());
    if (found == gLocks.end() || found->second != descriptor) {
        return true;
    }
    if (!setDescriptionLock(descriptor, F_UNLCK)) {
        return false;
    }
    gLocks.erase(found);
    return true;
}

int fclose(std::FILE* file) {
    if (!file) {
        return -1;
    }
    int const descriptor = ::fileno(file);
    std::lock_guard<std::mutex> const guard(gLocksMutex);
    // A lock taken through this handle goes with it: forget it before the descriptor number can be
    // reused by another file.
    for (auto entry = gLocks.begin(); entry != gLocks.end(); ++entry) {
        if (entry->second == descriptor) {
            gLocks.erase(entry);
            break;
        }
    }
    return std::fclose(file);
}

String systemErrorText(int const error) {
    constexpr std::size_t TEXT_CAPACITY = 256;
    char buffer[TEXT_CAPACITY] = {};
    // The GNU strerror_r returns the text, in the buffer or a static one.
    return fromSystemText(::strerror_r(error, buffer, sizeof(buffer)));
}

Optional<String> getEnvironmentVariable(String const& name) {
    char const* const value = std::getenv(toSystemText(name).cStr());
    if (!value) {
        return NULL_OPTIONAL;
    }
    return fromSystemText(value);
}

Optional<FilePath> getHomePath() {
    // The user's own choice of home wins: a run under another HOME (a sandbox, a service account,
    // a test) must not write into the account's real home.
    Optional<String> home = getEnvironmentVariable("HOME");
    if (home.hasValue() && !home.value().isEmpty()) {
        return FilePath(std::move(home.value()));
    }
    if (passwd const* const entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
        return FilePath(fromSystemText(entry->pw_dir));
    }
    return NULL_OPTIONAL;
}

Optional<String> getSystemInformationString(char const* name, int value) {
    if (!name || value != 0) {
        return NULL_OPTIONAL;
    }
    if (std::strcmp(name, "kern.hostname") == 0) {
        return hostName();
    }
    if (std::strcmp(name, "machdep.cpu.brand_string") == 0) {
        return processorBrand();
    }
    return NULL_OPTIONAL;
}

} // namespace Tessra::Unix

namespace Tessra::Platform {

void startup() {}

void shutdown() {}

} // namespace Tessra::Platform
