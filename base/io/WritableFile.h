#pragma once

#include <cstdio>

namespace Tessra::Io::Detail {

// Opens a file for writing without truncating it: a writer empties the file only once it holds
// the write lock, so a refused writer never empties the file of the lock holder. The descriptor is
// not inherited by child processes, which would otherwise keep a released lock alive. Null when
// the system refuses.
std::FILE* openForWritingUntruncated(char const* path, bool append);

// False for a file that has no position to seek to: a pipe or a socket.
bool isSeekable(std::FILE* file);

// Empties a regular file; devices and pipes are left as they are, as opening with O_TRUNC does.
bool truncateRegularFile(std::FILE* file);

} // namespace Tessra::Io::Detail
