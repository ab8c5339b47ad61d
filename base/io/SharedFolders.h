#pragma once

#include "base/io/FilePath.h"

#include <sys/stat.h>

namespace Tessra::Io {

// Folders that sets of files of several users share, as an export's "geometry/" and "assets/",
// which every scene exported into one folder makes its own folder in. Whoever may write such a
// folder may rename a scene's own folder in it aside and put theirs in its place, and the scene
// file then loads their files: a set writes into one only where it is this user's own, or another
// user's that is shared with a group of this user's (the group may write it, this user is one of
// the group, and not every user may write it), as a team's project folder is.

// Whether the folder whose status is given is another user's that is shared with a group this
// process is in (its effective or a supplementary group): writable by that group, not by every user.
bool isSharedWithThisUser(struct stat const& status);

// Throws Exception::fileAccess naming `shown`, with its owner, mode and group, when the opened folder
// `folder`, which the opened folder `parent` holds, is neither this user's own nor shared with this
// user (isSharedWithThisUser). An owner is judged as the file system shows it: on a share that shows
// every file as one owner, the owner this user's new entries get in `parent` is this user's
// (newEntriesAt, FolderOwnership.h), asked only of a folder that shows another owner.
void refuseUnsharedFolder(int folder, int parent, FilePath const& shown);

} // namespace Tessra::Io
