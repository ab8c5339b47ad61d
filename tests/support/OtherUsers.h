#pragma once

#include <cerrno>
#include <pwd.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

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

// A file's owner as the program's messages name one that the process's user namespace maps: the
// user database's name with the number, "nobody (65534)", or "user <number>" where the database
// names no account of it, read here as `ls -l` reads it, so that the expected text holds whatever
// accounts the host has.
inline std::string ownerNamed(uid_t const owner) {
    passwd account{};
    passwd* found = nullptr;
    std::vector<char> text(1024);
    while (::getpwuid_r(owner, &account, text.data(), text.size(), &found) == ERANGE) {
        text.resize(text.size() * 2);
    }
    std::string const number = std::to_string(owner);
    bool const named = found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0';
    return named ? std::string(found->pw_name) + " (" + number + ")" : "user " + number;
}

} // namespace Tessra::Testing
