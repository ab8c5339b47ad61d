#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <optional>

namespace Tessra::Testing {

// Ids that no account here is expected to hold, which the administrator's tests give to files,
// links and folders so that another user owns them.
// The owner of a shared folder, as root owns /tmp.
constexpr uid_t FOLDER_OWNER = 48611;
// A user who is neither the one running the test nor the shared folder's owner: one who may plant
// links and files in a shared folder, or whose own files a run must not take over.
constexpr uid_t OTHER_USER = 48612;

// A group that the user and group databases show holding a user other than the two above, as a
// project group that holds both of them shows to each: a folder this group may write is one that
// other users may write. The administrator's own group (root's account's), which every system has;
// none where the databases do not give root's account.
inline std::optional<gid_t> groupOfAnotherUser() {
    passwd const* const root = ::getpwuid(0);
    return root == nullptr ? std::nullopt : std::optional<gid_t>(root->pw_gid);
}

} // namespace Tessra::Testing
