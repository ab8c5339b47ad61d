/*
 * Looks up a user number in the user database through lookUp, which grows the buffer as needed,
 * and treats an empty name like a missing account.
 */
#include "base/system/AccountNames.h"

#include "base/system/DatabaseLookup.h"

#include <pwd.h>
#include <vector>

namespace Tessra::Detail {

std::optional<std::string> accountName(uid_t const user) {
    passwd account{};
    std::vector<char> buffer;
    Lookup const found = lookUp(account, buffer, [user](passwd* out, char* text, std::size_t size, passwd** result) {
        return ::getpwuid_r(user, out, text, size, result);
    });
    if (found != Lookup::Found || account.pw_name == nullptr || account.pw_name[0] == '\0') {
        return std::nullopt;
    }
    // pw_name points into `buffer`, so the text is copied before that is freed.
    return std::string(account.pw_name);
}

} // namespace Tessra::Detail
