#pragma once

#include "base/io/FilePath.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace Tessra::Io {

// The folders a run writes into as its own (an export's "geometry/<name>/" and "assets/<name>/",
// the staging folders of temporary files, the private folders, the application data folder) are
// its own only while no other user owns them or may write in them: a folder another user made
// first under the same name, or may change, could hand the run's files to that user or turn its
// writes aside. One rule judges every such folder, by a descriptor, so that the folder judged is
// the one the run then writes through.
//
// An owner is judged as the file system shows it. Where it keeps owners, the run's own folder is
// this user's. A share that shows every file as one owner (NFS squashing every user, CIFS mounted
// with uid=, sshfs, FAT) shows this user's new entries as that owner too; there the folder must show
// the owner this user's new entries get, learned by making one (ownerOfNewEntries), and nothing
// keeps other users of the share apart anyway.

// Who made a folder the run writes into as its own: the run itself, a moment before the judgement,
// or someone before it (an earlier run, or another user). Refusals say "this run makes" only of the
// first.
enum class FolderOrigin {
    MADE_BY_THIS_RUN,
    FOUND,
};

// Whether the folder whose status is given is owned by `owner` (the owner that this user's new
// entries get there), not writable by every user, and writable by its group only where the group
// holds no other user (GroupMembers.h: a user's own group, as umask 002 leaves folders writable by
// it). An access list's entries for other users and groups can grant no more than its mask, which
// the group's bits show, so the mode tells for them too.
bool isOwnFolder(struct stat const& status, uid_t owner);

// The owner that the file system shows for an entry this process makes in the opened folder
// `folder`: an empty file is made there under a name of the temporary entries' form, judged by its
// own descriptor and removed at once. False, with errno, when none can be made there.
bool ownerOfNewEntries(int folder, uid_t& owner);

// Throws Exception::fileAccess naming `shown` with why, when the opened folder `folder`, which the
// opened folder `parent` holds, is not this user's own: owned by this user, or, on a file system that
// shows every file as one owner, by the owner this user's new entries get in `parent`
// (ownerOfNewEntries, asked only of a folder that shows another owner than this user); and no other
// user may write in it.
void refuseForeignFolder(int folder, int parent, FilePath const& shown, FolderOrigin origin);

// Opens (O_PATH) the folder `name` of the opened folder `parent` as a folder the run writes into as
// its own, and judges it: a link there is followed only when it is this user's own, and the folder
// opened must be this user's own (refuseForeignFolder). Returns the descriptor, which the caller
// closes; -1 with errno when nothing can be opened there (ENOENT when nothing is there, ENOTDIR for
// an entry that is no folder). Throws Exception::fileAccess naming `shown` for a folder or a link
// that is not this user's own.
int openOwnFolderAt(int parent, char const* name, FilePath const& shown, FolderOrigin origin);

} // namespace Tessra::Io
