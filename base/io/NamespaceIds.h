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

} // namespace Tessra::Io::Detail
