#pragma once

#include "base/io/FilePath.h"

#include <cstdio>

namespace Tessra::Io::Detail {

// Opens a file for writing without truncating it: a writer empties the file only once it holds
// the write lock, so a refused writer never empties the file of the lock holder. The descriptor is
// not inherited by child processes, which would otherwise keep a released lock alive. Every file
// the program opens for writing (FileWriter, the file streams, and so every writer and the log) is
// opened here, so that none skips the one walk of its path (followedPath, LinkFollowing.h): a link
// another user may have planted is refused, naming it, and so is a regular file another user may
// have planted (refusePlantedFile), before a byte is written; both throw Exception. Null, with
// errno, when the system refuses the open.
std::FILE* openForWritingUntruncated(FilePath const& path, bool append);

// False for a file that has no position to seek to: a pipe or a socket.
bool isSeekable(std::FILE* file);

// Empties a regular file; devices and pipes are left as they are, as opening with O_TRUNC does.
bool truncateRegularFile(std::FILE* file);

} // namespace Tessra::Io::Detail
