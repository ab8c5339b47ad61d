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
// An owner and a mode are judged as the file system shows them. Where it keeps owners and modes, the
// run's own folder is this user's and no other user may write it. A share that shows every file as
// one owner (NFS squashing every user, CIFS mounted with uid=, sshfs, FAT) shows this user's new
// entries as that owner too, and one that shows fixed modes (CIFS mounted with file_mode and
// dir_mode, FAT with umask=: every entry 0777, whatever chmod does) shows them with modes the run
// did not give them; there the folder must show the owner this user's new entries get, and the mode
// rule only where the file system keeps the modes given, both learned by making a new entry beside it
// (newEntriesAt). Nothing keeps other users of such a share apart anyway.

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

// How the file system shows an entry this process makes: its owner, and whether the mode given is
// the mode shown.
struct NewEntries {
    uid_t owner;
    bool keepsModes;
};

// How the file system shows the entries this process makes in the opened folder `folder`: an empty
// file is made there under a name of the temporary entries' form, given mode 0600 again by its own
// descriptor, judged by it and removed at once. False, with errno, when none can be made there.
bool newEntriesAt(int folder, NewEntries& entries);

// Throws Exception::fileAccess naming `shown` with why, when the opened folder `folder`, which the
// opened folder `parent` holds, is not this user's own: owned by this user and no other user's to
// write; or, where it is not, as the file system shows this user's new entries in `parent`
// (newEntriesAt): of the owner they get, and no other user's to write where the mode given is the
// mode shown. The refusal names the folder judged, `judged` where that is not `shown` itself (the
// staging folder of a file), with its owner and its mode.
void refuseForeignFolder(int folder, int parent, FilePath const& shown, FolderOrigin origin,
                         FilePath const& judged = FilePath());

// Opens (O_PATH) the folder `name` of the opened folder `parent` as a folder the run writes into as
// its own, and judges it: a link there is followed only when it is this user's own, and the folder
// opened must be this user's own (refuseForeignFolder). Returns the descriptor, which the caller
// closes; -1 with errno when nothing can be opened there (ENOENT when nothing is there, ENOTDIR for
// an entry that is no folder). Throws Exception::fileAccess naming `shown` for a folder or a link
// that is not this user's own.
int openOwnFolderAt(int parent, char const* name, FilePath const& shown, FolderOrigin origin);

} // namespace Tessra::Io
