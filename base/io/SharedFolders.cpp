#include "base/io/SharedFolders.h"

#include "base/common/Exception.h"
#include "base/io/FolderOwnership.h"
#include "base/io/NamespaceIds.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace Tessra::Io {

namespace {

// The bits of a mode that a refusal shows.
constexpr mode_t PERMISSION_BITS = 07777;

// Whether this process is in the group: its effective group or one of its supplementary groups.
bool isInGroup(gid_t const group) {
    if (group == ::getegid()) {
        return true;
    }
    int const count = ::getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(std::size_t(count), gid_t(0));
    int const listed = ::getgroups(count, groups.data());
    return listed > 0 && std::find(groups.begin(), groups.begin() + listed, group) != groups.begin() + listed;
}

String sharingText(struct stat const& status) {
    char text[sizeof(" (mode 07777, group 4294967295)")] = {};
    std::snprintf(text, sizeof(text), " (mode %04o, group %u)", unsigned(status.st_mode & PERMISSION_BITS),
                  unsigned(status.st_gid));
    return String::fromUtf8(text);
}

} // namespace

bool isSharedWithThisUser(struct stat const& status) {
    return S_ISDIR(status.st_mode) && (status.st_mode & S_IWGRP) != 0 && (status.st_mode & S_IWOTH) == 0 &&
           isInGroup(status.st_gid);
}

void refuseUnsharedFolder(int const folder, int const parent, FilePath const& shown) {
    struct stat status {};
    if (::fstat(folder, &status) != 0) {
        throw Exception::fileAccess(shown, errno);
    }
    // Step 1: this user's own folder, shared as far as the user chose; or another user's that a group
    // of this user's shares.
    uid_t const owner = ::geteuid();
    if (status.st_uid == owner || isSharedWithThisUser(status)) {
        return;
    }
    // Step 2: a folder shown as another user's may lie on a share that shows every file as one owner,
    // where this user's new entries beside it show that owner too.
    NewEntries entries{};
    if (newEntriesAt(parent, entries) && status.st_uid == entries.owner) {
        return;
    }
    throw Exception(Exception::fileAccess(shown).getMessage() + String(": it belongs to ") +
                    String::fromUtf8(Detail::ownerText(status.st_uid).c_str()) + sharingText(status) +
                    String(", and a folder that several users' files share is written into only where it is this "
                           "user's own, or shared with a group of this user's: that group may write in it, and other "
                           "users may not"));
}

} // namespace Tessra::Io
