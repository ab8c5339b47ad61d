#include "base/io/NamespaceIds.h"

#include "base/system/AccountNames.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace Tessra::Io::Detail {

namespace {

// The number of ids a map that covers every id maps: all but the invalid id, (uid_t)-1.
constexpr unsigned long EVERY_ID = 4294967295UL;
// The system's own default overflow id, where its setting cannot be read.
constexpr unsigned long DEFAULT_OVERFLOW_ID = 65534;

// The whole text of a file of the system's; empty when it cannot be read.
std::string textOf(char const* const path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An id of a file of the system's ("/proc/sys/kernel/overflowuid"), or `fallback`.
unsigned long idIn(char const* const path, unsigned long const fallback) {
    std::istringstream in(textOf(path));
    unsigned long id = fallback;
    return in >> id ? id : fallback;
}

} // namespace

bool isIdMapped(std::string const& map, unsigned long const id, unsigned long const overflowId) {
    std::istringstream lines(map);
    unsigned long inside = 0;
    unsigned long outside = 0;
    unsigned long count = 0;
    bool mapped = false;
    while (lines >> inside >> outside >> count) {
        if (inside == 0 && count >= EVERY_ID) {
            return true;
        }
        mapped = mapped || (id >= inside && id - inside < count);
    }
    return mapped && id != overflowId;
}

bool isOwnerMapped(uid_t const owner, gid_t const group) {
    std::string const users = textOf("/proc/self/uid_map");
    std::string const groups = textOf("/proc/self/gid_map");
    if (users.empty() || groups.empty()) {
        return true;
    }
    return isIdMapped(users, owner, idIn("/proc/sys/kernel/overflowuid", DEFAULT_OVERFLOW_ID)) &&
           isIdMapped(groups, group, idIn("/proc/sys/kernel/overflowgid", DEFAULT_OVERFLOW_ID));
}

bool isUserMapped(uid_t const owner) {
    // Step 1: an id other than the overflow id is shown only for a user the namespace maps; the
    // maps are read only for the one id that may stand for any user.
    unsigned long const overflowId = idIn("/proc/sys/kernel/overflowuid", DEFAULT_OVERFLOW_ID);
    if (owner != overflowId) {
        return true;
    }
    // Step 2: the overflow id is a user only where the map covers every id.
    return isIdMapped(textOf("/proc/self/uid_map"), owner, overflowId);
}

std::string ownerText(uid_t const owner) {
    if (!isUserMapped(owner)) {
        return "a user this namespace does not map";
    }
    // As `ls -l` shows the owner, with the number that the file holds.
    std::optional<std::string> const name = Tessra::Detail::accountName(owner);
    return name ? *name + " (" + std::to_string(owner) + ")" : "user " + std::to_string(owner);
}

} // namespace Tessra::Io::Detail
