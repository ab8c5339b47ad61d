#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace Tessra::Detail {

// Whether `name` (a file name without its folder) has the form of the name under which the
// system's sem_open writes a new semaphore's file before it links the file under the semaphore's
// own name and removes the first name: "sem." and six letters or digits.
bool isSemOpenTemporaryName(std::string const& name);

// How many names in `folder` are sem_open's temporary names of `file` (the same device and inode):
// the second name that a waiter's event has while the waiter is inside sem_open, however long it
// stays there. Names that cannot be looked at, and a folder that cannot be read, count none.
std::size_t semOpenTemporariesOf(struct stat const& file, char const* folder);

} // namespace Tessra::Detail
