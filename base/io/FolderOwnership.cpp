#include "base/io/FolderOwnership.h"

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "base/system/GroupMembers.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Tessra::Io {

namespace {

// The write bit of everyone else, and of the folder's group.
constexpr mode_t EVERY_USERS_WRITE_BIT = S_IWOTH;
constexpr mode_t GROUPS_WRITE_BIT = S_IWGRP;
// The bits of a mode that a refusal shows.
constexpr mode_t PERMISSION_BITS = 07777;

// The refusal of `shown` with why.
Exception foreignFolder(FilePath const& shown, String const& why) {
    return Exception(Exception::fileAccess(shown).getMessage() + String(": ") + why +
                     String(", and a folder this run makes for itself must be its own, writable by its owner alone"));
}

String modeText(mode_t const mode) {
    char text[sizeof("07777")] = {};
    std::snprintf(text, sizeof(text), "%04o", unsigned(mode & PERMISSION_BITS));
    return String::fromUtf8(text);
}

} // namespace

bool isOwnFolder(struct stat const& status) {
    // A group's write bit lets other users in only where the group has other members: under umask
    // 002 a user's folders are writable by the user's own group, which holds no one else.
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & EVERY_USERS_WRITE_BIT) == 0 &&
           ((status.st_mode & GROUPS_WRITE_BIT) == 0 || !Detail::groupHoldsOtherUsers(status.st_gid, status.st_uid));
}

void refuseForeignFolder(int const folder, FilePath const& shown) {
    struct stat status {};
    if (::fstat(folder, &status) != 0) {
        throw Exception::fileAccess(shown, errno);
    }
    if (isOwnFolder(status)) {
        return;
    }
    if (status.st_uid != ::geteuid()) {
        throw foreignFolder(shown, String("it belongs to user ") + toStr(int(status.st_uid)));
    }
    throw foreignFolder(shown, String("other users may write in it (mode ") + modeText(status.st_mode) + String(")"));
}

int openOwnFolderAt(int const parent, char const* const name, FilePath const& shown) {
    // Step 1: what the name is, a link not followed. Another user's link could lead the run's
    // files anywhere that user chooses.
    struct stat entry {};
    if (::fstatat(parent, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return -1;
    }
    bool const link = S_ISLNK(entry.st_mode);
    if (link && entry.st_uid != ::geteuid()) {
        throw foreignFolder(shown, String("it is a link of user ") + toStr(int(entry.st_uid)));
    }
    // Step 2: the folder itself, through a link only when step 1 found one of this user's own; an
    // entry swapped for a link meanwhile is not followed.
    int const folder = ::openat(parent, name, O_PATH | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
    if (folder < 0) {
        return -1;
    }
    // Step 3: the rule, on the folder opened, which the caller then works through.
    try {
        refuseForeignFolder(folder, shown);
    } catch (Exception const&) {
        ::close(folder);
        throw;
    }
    return folder;
}

} // namespace Tessra::Io
