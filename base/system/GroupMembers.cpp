#include "base/system/GroupMembers.h"

#include "base/common/ScopeGuard.h"
#include "base/system/DatabaseLookup.h"

#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <vector>

namespace Tessra::Detail {

namespace {

// Whether a member the group lists is an account of another number, or of none.
bool listsOtherUsers(gid_t const group, uid_t const user) {
    struct group entry {};
    std::vector<char> buffer;
    Lookup const found =
        lookUp(entry, buffer, [group](struct group* out, char* text, std::size_t size, struct group** result) {
            return ::getgrgid_r(group, out, text, size, result);
        });
    if (found != Lookup::Found) {
        // A group no database lists has no listed members; one that could not be read may.
        return found == Lookup::Failed;
    }
    for (char** member = entry.gr_mem; member && *member; ++member) {
        passwd account{};
        std::vector<char> accountText;
        char const* const name = *member;
        Lookup const known =
            lookUp(account, accountText, [name](passwd* out, char* text, std::size_t size, passwd** result) {
                return ::getpwnam_r(name, out, text, size, result);
            });
        if (known != Lookup::Found || account.pw_uid != user) {
            return true;
        }
    }
    return false;
}

// Whether an account of another number has the group as its own.
bool ownGroupOfOtherUsers(gid_t const group, uid_t const user) {
    // The walk is one per process: the threads that ask take turns.
    static std::mutex walking;
    std::lock_guard<std::mutex> const turn(walking);
    ::setpwent();
    auto const ending = ScopeGuard([] { ::endpwent(); });
    std::vector<char> buffer;
    while (true) {
        passwd account{};
        Lookup const next = lookUp(account, buffer, [](passwd* out, char* text, std::size_t size, passwd** result) {
            return ::getpwent_r(out, text, size, result);
        });
        if (next != Lookup::Found) {
            return next == Lookup::Failed;
        }
        if (account.pw_gid == group && account.pw_uid != user) {
            return true;
        }
    }
}

} // namespace

bool groupHoldsOtherUsers(gid_t const group, uid_t const user) {
    return listsOtherUsers(group, user) || ownGroupOfOtherUsers(group, user);
}

} // namespace Tessra::Detail
