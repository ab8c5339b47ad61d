#pragma once

#include "base/common/Exception.h"
#include "base/io/Descriptor.h"
#include "base/io/FilePath.h"

#include <cstdio>

namespace Tessra::Io::Detail {

class HeldName;

// How often a path is walked when each walk's last name has become a link by its open: another
// process that keeps swapping links in fails the open rather than holding it.
constexpr int MAX_WALKS = 4;

// Opens a file for writing without truncating it: a writer empties the file only once it holds
// the write lock, so a refused writer never empties the file of the lock holder. `flags` holds
// O_APPEND (write at the end), O_CREAT (make a missing file), both or neither, as open(2) takes
// them. Every file the program opens for writing (FileWriter, the file streams, and so every
// writer, the log, a replacement's lock and the pipe or device a replacement writes directly) is
// opened here, in one step with the one walk of its path (PathWalk.h): the walk ends on the folder
// that holds the last name, and the file is opened there, never following a link put under that
// name since (the path is walked again, and such a link judged as every link is). So
// - a link another user may have planted is refused, naming it, and so is a regular file or a pipe
//   another user may have planted (PlantedEntries.h), judged before the open and again by the
//   descriptor after it: both throw Exception, before a byte is written; an entry or a folder whose
//   status cannot be read is refused as well, since nothing tells who planted it;
// - no open waits: a pipe that no process reads throws Exception naming it ("...: the pipe has no
//   reader"); writes to the file opened wait as usual;
// - a path longer than the system's limit fails as an open by that path fails (ENAMETOOLONG).
// The descriptor is not inherited by child processes, which would otherwise keep a released lock
// alive. -1 (null for the stream), with errno, when the system refuses the open.
int openDescriptorForWriting(FilePath const& path, int flags);
std::FILE* openForWritingUntruncated(FilePath const& path, int flags);

// The same open of a name a write already holds (HeldName.h), in its held folder: a link under the
// name is never followed (ELOOP), so that the caller decides whether to walk again. Refuses as
// above; -1 with errno when the system refuses the open.
int openHeldForWriting(HeldName const& held, int flags);

// The failure of an open whose name a link took again each time the path was walked (MAX_WALKS).
Exception linkKeptTakingTheName(FilePath const& path);

// A stream of the C library on the descriptor, which it takes over ("ab" with O_APPEND, else "wb");
// null, with errno and the descriptor closed, when none can be made.
std::FILE* streamOf(Descriptor descriptor, int flags);

// False for a file that has no position to seek to: a pipe or a socket.
bool isSeekable(std::FILE* file);

// Empties a regular file; devices and pipes are left as they are, as opening with O_TRUNC does.
bool truncateRegularFile(std::FILE* file);

} // namespace Tessra::Io::Detail
