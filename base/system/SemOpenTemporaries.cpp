#include "base/system/SemOpenTemporaries.h"

#include "base/common/ScopeGuard.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>

namespace Tessra::Detail {

namespace {

// sem_open's temporary name: this start, then as many characters as the C library's template of a
// temporary name replaces ("XXXXXX"), each one of its letters or digits.
constexpr std::string_view TEMPORARY_PREFIX = "sem.";
constexpr std::size_t TEMPORARY_RANDOM_LENGTH = 6;

bool isLetterOrDigit(char const character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9');
}

} // namespace

bool isSemOpenTemporaryName(std::string_view const name) {
    if (name.size() != TEMPORARY_PREFIX.size() + TEMPORARY_RANDOM_LENGTH || !name.starts_with(TEMPORARY_PREFIX)) {
        return false;
    }
    for (char const character : name.substr(TEMPORARY_PREFIX.size())) {
        if (!isLetterOrDigit(character)) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> otherNamesOf(struct stat const& file, char const* const folder, std::string const& own) {
    std::vector<std::string> names;
    DIR* const listing = ::opendir(folder);
    if (!listing) {
        return names;
    }
    auto const closing = ScopeGuard([listing] { ::closedir(listing); });
    while (dirent const* const entry = ::readdir(listing)) {
        if (own == entry->d_name) {
            continue;
        }
        // Links are not followed: only a name of the file itself is one of its names.
        struct stat status {};
        if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            status.st_dev == file.st_dev && status.st_ino == file.st_ino) {
            names.emplace_back(entry->d_name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace Tessra::Detail
