#include "base/io/FolderOwnership.h"

#include "base/common/Exception.h"
#include "base/io/Descriptor.h"
#include "base/io/NamespaceIds.h"
#include "base/io/TemporaryNames.h"
#include "base/system/GroupMembers.h"
#include "base/system/SystemText.h"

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
// The probe of how new entries show is this user's alone while it lasts.
constexpr mode_t PROBE_MODE = 0600;

String ownerText(uid_t const owner) {
    return String::fromUtf8(Detail::ownerText(owner).c_str());
}

// The refusal of `shown` with why, and what the rule asks of a folder of this origin.
Exception foreignFolder(FilePath const& shown, String const& why, FolderOrigin const origin) {
    String const rule =
        origin == FolderOrigin::MADE_BY_THIS_RUN
            ? String(", and a folder this run makes for itself must be its own, writable by its owner alone")
            : String(", and the run writes its files only into a folder of its own, writable by its "
                     "owner alone");
    return Exception(Exception::fileAccess(shown).getMessage() + String(": ") + why + rule);
}

String modeText(mode_t const mode) {
    char text[sizeof("07777")] = {};
    std::snprintf(text, sizeof(text), "%04o", unsigned(mode & PERMISSION_BITS));
    return String::fromUtf8(text);
}

// Why the folder is not this user's own, `owner` being the owner this user's new entries get there:
// the folder judged (`judged`, where it is not `shown` itself, as a staging folder is not the file
// it stages), its owner and its mode.
String whyForeign(struct stat const& status, uid_t const owner, FolderOrigin const origin, FilePath const& shown,
                  FilePath const& judged) {
    String why =
        judged.isEmpty() || judged == shown ? String("it") : String("the folder '") + judged.genericStr() + String("'");
    why += String(" belongs to ") + ownerText(status.st_uid);
    if (status.st_uid == owner) {
        return why + String(" and other users may write in it (mode ") + modeText(status.st_mode) + String(")");
    }
    why += String(" (mode ") + modeText(status.st_mode) + String(")");
    if (origin == FolderOrigin::MADE_BY_THIS_RUN) {
        why += String(", though this run made it a moment before: another user has put a folder in its place");
    }
    return why;
}

// Whether the folder whose status is given is this user's own by how the file system shows the
// user's new entries: of their owner, and, where it keeps the modes given, no other user's to write.
bool isOwnFolderAsShown(struct stat const& status, NewEntries const& entries) {
    return entries.keepsModes ? isOwnFolder(status, entries.owner)
                              : S_ISDIR(status.st_mode) && status.st_uid == entries.owner;
}

} // namespace

bool isOwnFolder(struct stat const& status, uid_t const owner) {
    // A group's write bit lets other users in only where the group has other members: under umask
    // 002 a user's folders are writable by the user's own group, which holds no one else.
    return S_ISDIR(status.st_mode) && status.st_uid == owner && (status.st_mode & EVERY_USERS_WRITE_BIT) == 0 &&
           ((status.st_mode & GROUPS_WRITE_BIT) == 0 ||
            !Tessra::Detail::groupHoldsOtherUsers(status.st_gid, status.st_uid));
}

bool newEntriesAt(int const folder, NewEntries& entries) {
    // Step 1: an empty file of the temporary entries' form, this user's alone while it lasts, judged
    // by the descriptor that made it, whatever its name comes to hold.
    std::string const name = Unix::toSystemText(Detail::temporaryName(String(), Detail::randomToken())).get();
    Detail::Descriptor const probe(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PROBE_MODE));
    if (!probe.isOpen()) {
        return false;
    }
    struct stat status {};
    bool const shown = ::fstat(probe.get(), &status) == 0;
    int const error = errno;
    // Step 2: its mode given again through the descriptor, so that the umask takes no part: a file
    // system that does not keep the modes given refuses the change or shows other bits.
    if (shown) {
        entries.owner = status.st_uid;
        entries.keepsModes = ::fchmod(probe.get(), PROBE_MODE) == 0 && ::fstat(probe.get(), &status) == 0 &&
                             (status.st_mode & PERMISSION_BITS) == PROBE_MODE;
    }
    ::unlinkat(folder, name.c_str(), 0);
    errno = error;
    return shown;
}

void refuseForeignFolder(int const folder, int const parent, FilePath const& shown, FolderOrigin const origin,
                         FilePath const& judged) {
    struct stat status {};
    if (::fstat(folder, &status) != 0) {
        throw Exception::fileAccess(shown, errno);
    }
    // Step 1: the folder of this user's that no other user may write, as a file system that keeps
    // owners and modes shows the run's own folders.
    NewEntries entries{::geteuid(), true};
    if (isOwnFolder(status, entries.owner)) {
        return;
    }
    // Step 2: a folder that fails the rule may lie on a share that shows this user's entries otherwise
    // than they were made: as one owner's (NFS squashing every user, CIFS mounted with uid=, sshfs,
    // FAT) or with modes the run did not give them (CIFS mounted with file_mode and dir_mode, FAT
    // with umask=). A folder made beside it shows how, and the folder is judged by what that one
    // shows. The folder is made beside it, never in a folder that may be another user's.
    if (S_ISDIR(status.st_mode) && newEntriesAt(parent, entries) && isOwnFolderAsShown(status, entries)) {
        return;
    }
    throw foreignFolder(shown, whyForeign(status, entries.owner, origin, shown, judged), origin);
}

int openOwnFolderAt(int const parent, char const* const name, FilePath const& shown, FolderOrigin const origin) {
    // Step 1: what the name is, a link not followed. Another user's link could lead the run's
    // files anywhere that user chooses.
    struct stat entry {};
    if (::fstatat(parent, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return -1;
    }
    bool const link = S_ISLNK(entry.st_mode);
    if (link && entry.st_uid != ::geteuid()) {
        throw foreignFolder(shown, String("it is a link of ") + ownerText(entry.st_uid), origin);
    }
    // Step 2: the folder itself, through a link only when step 1 found one of this user's own; an
    // entry swapped for a link meanwhile is not followed.
    Detail::Descriptor folder(::openat(parent, name, O_PATH | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW)));
    if (!folder.isOpen()) {
        return -1;
    }
    // Step 3: the rule, on the folder opened, which the caller then works through.
    refuseForeignFolder(folder.get(), parent, shown, origin);
    return folder.release();
}

} // namespace Tessra::Io
