#pragma once

#include <sys/types.h>

namespace Tessra::Detail {

// Whether a user other than `user` can be in `group`, by the system's user and group databases: a
// member the group lists, or an account whose own group it is. An account that the databases give
// the same number as `user` is that user. Where a database cannot be read, the group is taken to
// hold other users. The answer is only as whole as the databases' lists: directory services often
// list no members of their groups and do not enumerate their accounts, and a group whose members
// are not listed is taken as this user's alone. It walks the user database, whose walk is one per
// process: the threads that call it take turns, and no other code of the program walks it.
bool groupHoldsOtherUsers(gid_t group, uid_t user);

} // namespace Tessra::Detail
