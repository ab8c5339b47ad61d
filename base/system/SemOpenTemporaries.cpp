#include "base/system/SemOpenTemporaries.h"

#include "base/common/ScopeGuard.h"

#include <dirent.h>
#include <fcntl.h>

namespace Tessra::Detail {

namespace {

// sem_open's temporary name: this start, then as many characters as mkstemp's template replaces,
// each one of its letters or digits.
constexpr char const* TEMPORARY_PREFIX = "sem.";
constexpr std::size_t TEMPORARY_PREFIX_LENGTH = 4;
constexpr std::size_t TEMPORARY_RANDOM_LENGTH = 6;

bool isLetterOrDigit(char const character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9');
}

} // namespace

bool isSemOpenTemporaryName(std::string const& name) {
    if (name.size() != TEMPORARY_PREFIX_LENGTH + TEMPORARY_RANDOM_LENGTH ||
        name.compare(0, TEMPORARY_PREFIX_LENGTH, TEMPORARY_PREFIX) != 0) {
        return false;
    }
    for (std::size_t index = TEMPORARY_PREFIX_LENGTH; index < name.size(); ++index) {
        if (!isLetterOrDigit(name[index])) {
            return false;
        }
    }
    return true;
}

std::size_t semOpenTemporariesOf(struct stat const& file, char const* const folder) {
    DIR* const listing = ::opendir(folder);
    if (!listing) {
        return 0;
    }
    auto const closing = ScopeGuard([listing] { ::closedir(listing); });
    std::size_t temporaries = 0;
    while (dirent const* const entry = ::readdir(listing)) {
        if (!isSemOpenTemporaryName(entry->d_name)) {
            continue;
        }
        // Links are not followed: only a name of the file itself is one of its names.
        struct stat status {};
        if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            status.st_dev == file.st_dev && status.st_ino == file.st_ino) {
            ++temporaries;
        }
    }
    return temporaries;
}

} // namespace Tessra::Detail
