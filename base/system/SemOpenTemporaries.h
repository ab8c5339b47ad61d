#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace Tessra::Detail {

// How many names in `folder`, other than `own` (the name the file was opened by), are sem_open's
// temporary names of `file` (the same device and inode): the system's sem_open writes a new
// semaphore's file under "sem." and six letters or digits, links it under the semaphore's own name
// and only then removes the first name, so a waiter's event has that second name while the waiter
// is inside sem_open, however long it stays there. Names that cannot be looked at, and a folder
// that cannot be read, count none.
std::size_t semOpenTemporariesOf(struct stat const& file, char const* folder, std::string const& own);

} // namespace Tessra::Detail
