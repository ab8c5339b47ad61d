#pragma once

#include "base/io/FilePath.h"

namespace Tessra::Io {

// The file a path leads to, found as the system walks it for this user: every symbolic link on
// the way, within the path or within a link's own text, is followed to what it names, so that a
// writer replacing the result keeps the link and gives its target the new content, and a
// comparison by identity (Unix::identityOf, FilesRead) meets the file the writer would replace.
// Every writer and every check of a path to be written resolves it here, so they cannot disagree.
//
// A link is followed only where the system protects none (fs.protected_symlinks, whatever it is
// set to): a link in a sticky folder that others may write (as /tmp), whose owner is neither this
// user (the effective one) nor the folder's owner, is one another user may have planted, and
// throws Exception naming it. A chain of more links than the system passes throws
// Exception::fileAccess naming `path` (ELOOP).
//
// The path itself comes back when it passes no link. A missing component ends the walk, the rest
// as given: the missing end of a chain is the file to create. The system's own links to open files
// ("/proc/self/fd/1" of a pipe names "pipe:[1234]") lead to a file that their text does not name:
// such a link is the file itself.
FilePath followedPath(FilePath const& path);

// The rule the system applies to regular files where fs.protected_regular is set, for every open
// that may create a file, whatever the system sets: a regular file in a sticky folder that others
// may write, whose owner is neither this user (the effective one) nor the folder's owner, is one
// another user may have put there to catch what this user writes. Throws Exception naming `path`,
// a path followedPath returned, when the file open at `descriptor` is such a file; other files pass.
void refusePlantedFile(FilePath const& path, int descriptor);
// The same for the file at `path` itself, which a replacement would rename its new content over.
void refusePlantedFile(FilePath const& path);

} // namespace Tessra::Io
