#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

namespace Tessra::Detail {

// Whether `name` has the form of sem_open's temporary name: the system's sem_open writes a new
// semaphore's file under "sem." and six letters or digits, links it under the semaphore's own name
// and at once removes the first name, so a waiter's new event has that second name for a moment.
bool isSemOpenTemporaryName(std::string_view name);

// The names in `folder`, other than `own` (the name the file was opened by), of `file` (the same
// device and inode), sorted. Links are not followed; names that cannot be looked at,
// and a folder that cannot be read, give none.
std::vector<std::string> otherNamesOf(struct stat const& file, char const* folder, std::string const& own);

} // namespace Tessra::Detail
