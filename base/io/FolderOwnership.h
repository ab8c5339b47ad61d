#pragma once

#include "base/io/FilePath.h"

#include <sys/stat.h>

namespace Tessra::Io {

// The folders a run makes for itself (an export's geometry and assets folders, the staging folders
// of temporary files, the application data folder) are its own only while this user owns them and
// no other user may write in them: a folder another user made first under the same name, or may
// change, could hand the run's files to that user or turn its writes aside through links. One
// rule judges every such folder, by a descriptor, so that the folder judged is the one opened.

// Whether the folder whose status is given is this user's own: owned by this user, not writable by
// every user, and writable by its group only where the group holds no other user (GroupMembers.h:
// a user's own group, as umask 002 leaves folders writable by it). An access list's entries for
// other users and groups can grant no more than its mask, which the group's bits show, so the mode
// tells for them too.
bool isOwnFolder(struct stat const& status);

// Throws Exception::fileAccess naming `shown` with why, when the opened folder `folder` is not this
// user's own (isOwnFolder).
void refuseForeignFolder(int folder, FilePath const& shown);

// Opens (O_PATH) the folder `name` of the opened folder `parent` as a folder the run makes for
// itself, and judges it: a link there is followed only when it is this user's own, and the folder
// opened must be this user's own. Returns the descriptor, which the caller closes; -1 with errno
// when nothing can be opened there (ENOENT when nothing is there, ENOTDIR for an entry that is no
// folder). Throws Exception::fileAccess naming `shown` for a folder or a link that is not this
// user's own.
int openOwnFolderAt(int parent, char const* name, FilePath const& shown);

} // namespace Tessra::Io
