#pragma once

#include "base/io/FilePath.h"

namespace Tessra::Io {

// The file a path leads to, found as the system walks it for this user (PathWalk.h): every symbolic
// link on the way, within the path or within a link's own text, is followed to what it names, so
// that a writer replacing the result keeps the link and gives its target the new content, and a
// comparison by identity (Unix::identityOf, FilesRead) meets the file the writer would replace.
// Every writer and every check of a path to be written resolves it by that walk, so they cannot
// disagree.
//
// A link another user may have planted (PlantedEntries.h: in a sticky folder that every user may
// write, as /tmp, whose owner is neither this user nor the folder's owner) is not followed, whatever
// the system's protection of such links is set to, and throws Exception naming it. A chain of more
// links than the system passes throws Exception::fileAccess naming `path` (ELOOP).
//
// The path itself comes back when it passes no link. A missing component ends the walk, the rest
// as given: the missing end of a chain is the file to create. The system's own links to what a
// process holds open, under /proc ("/proc/self/fd/1" of a pipe names "pipe:[1234]", and
// "/proc/<pid>/root" the root of that process), lead to a file or folder that their text does not
// name: such a link is the file itself, or the folder walked through.
FilePath followedPath(FilePath const& path);

} // namespace Tessra::Io
