#include "base/io/OwnedFolder.h"

#include "base/common/Exception.h"
#include "base/io/FileSystem.h"
#include "base/string/ToStr.h"
#include "base/system/SystemText.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io {

namespace {

// The random part of the name, as mkdtemp fills it.
constexpr char const* RANDOM_PART = "XXXXXX";

// The process that made the folder, from its name "<prefix>-<process>-<random>"; 0 for a name of
// another form.
pid_t ownerOf(std::string const& name, std::string const& prefix) {
    std::size_t const randomLength = std::strlen(RANDOM_PART);
    if (name.size() <= prefix.size() + 2 + randomLength || name.compare(0, prefix.size() + 1, prefix + "-") != 0 ||
        name[name.size() - randomLength - 1] != '-') {
        return 0;
    }
    std::string const digits = name.substr(prefix.size() + 1, name.size() - prefix.size() - randomLength - 2);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return pid_t(std::atoi(digits.c_str()));
}

// No process with the number runs (one of another user counts as running).
bool hasEnded(pid_t const process) {
    return process != ::getpid() && ::kill(process, 0) != 0 && errno == ESRCH;
}

} // namespace

OwnedFolder::OwnedFolder(FilePath const& parent, String const& prefix) {
    String const name = prefix + String("-") + toStr(int(::getpid())) + String("-") + String(RANDOM_PART);
    FilePath const pattern = parent / name;
    std::string path = pattern.platformStr().cStr();
    if (::mkdtemp(path.data()) == nullptr) {
        throw Exception::fileAccess(pattern, errno);
    }
    mPath = FilePath(Unix::fromSystemText(path.c_str(), path.size()));
    mLock = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (mLock < 0 || ::flock(mLock, LOCK_SH | LOCK_NB) != 0) {
        int const error = errno;
        remove();
        throw Exception::fileAccess(mPath, error);
    }
}

OwnedFolder::~OwnedFolder() {
    try {
        remove();
    } catch (...) {
        // What cannot be removed now is an abandoned folder for a later run.
    }
}

void OwnedFolder::remove() {
    if (mPath.isEmpty()) {
        return;
    }
    // Removed while still held, so that no other run takes it for abandoned meanwhile.
    removeDirRecursive(mPath);
    if (mLock >= 0) {
        ::close(mLock);
        mLock = -1;
    }
    mPath.clear();
}

void OwnedFolder::removeAbandoned(FilePath const& parent, String const& prefix) {
    std::unique_ptr<DIR, int (*)(DIR*)> const listing(::opendir(parent.platformStr().cStr()), &::closedir);
    if (!listing) {
        return;
    }
    std::string const systemPrefix = Unix::toSystemText(prefix).get();
    uid_t const user = ::geteuid();
    while (dirent const* const entry = ::readdir(listing.get())) {
        std::string const name = entry->d_name;
        pid_t const owner = ownerOf(name, systemPrefix);
        struct stat status {};
        if (owner <= 0 || ::fstatat(::dirfd(listing.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(status.st_mode) || status.st_uid != user || !hasEnded(owner)) {
            continue;
        }
        // A run of another process namespace may hold a folder whose number means nothing here.
        int const lock =
            ::openat(::dirfd(listing.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            removeDirRecursive(parent / Unix::fromSystemText(entry->d_name));
        }
        if (lock >= 0) {
            ::close(lock);
        }
    }
}

} // namespace Tessra::Io
