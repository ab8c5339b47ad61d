#pragma once

#include <string>
#include <sys/types.h>

namespace Tessra::Io::Detail {

// A capability that overrides a file's owner (CAP_FOWNER) holds for a file only when its owner and
// its group are mapped in the user namespace of the process (a rootless container's root has it
// for the container's files alone): the system then asks the namespace's maps.

// Whether `id`, as this process sees it, is mapped by `map`, the text of /proc/self/uid_map or
// gid_map (lines of "<first id inside> <first id outside> <count>"). An id not mapped shows as the
// overflow id, which therefore counts as not mapped, unless the map covers every id, as the
// initial namespace's does.
bool isIdMapped(std::string const& map, unsigned long id, unsigned long overflowId);

// Whether the owner and the group of a file are both mapped in this process's user namespace; true
// where the maps cannot be read.
bool isOwnerMapped(uid_t owner, gid_t group);

// Whether `owner`, a file's owner as this process sees it, is a user of this process's user
// namespace. Every owner the namespace does not map shows as the overflow id, so that two owners
// shown alike may be different users: the overflow id is a user only where the map covers every id
// (the initial namespace, whose "nobody" is a user like any other), and any other id always is.
// False for the overflow id where the map cannot be read.
bool isUserMapped(uid_t owner);

// A file's owner as a message names it: the name the user database gives the account with its
// number, "nobody (65534)", or "user 1001" where the database names no account of the number, or
// "a user this namespace does not map" where isUserMapped is false.
std::string ownerText(uid_t owner);

} // namespace Tessra::Io::Detail
