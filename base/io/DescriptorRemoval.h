#pragma once

namespace Tessra::Io::Detail {

// Removal through the descriptors of opened folders: every entry is unlinked by its name in the
// folder it was found in, folders are entered without following a link, and a link is removed,
// never followed. A link swapped in for a folder after it was opened or checked cannot lead the
// removal elsewhere. Only async-signal-safe calls, for the stop handler (StopCleanup.h); what
// cannot be removed stays, and nothing is reported.

// Removes everything in the opened folder `folder`, leaving the folder itself.
void removeContentsAt(int folder) noexcept;

// Removes `name` in the opened folder `parent` with everything in it, when it is a folder there
// (not a link to one).
void removeFolderAt(int parent, char const* name) noexcept;

// Whether `name` in the opened folder `parent` is, not following a link, the folder that the
// descriptor `own` holds.
bool namesHeldFolder(int parent, char const* name, int own) noexcept;

// Removes the empty folder `name` in the opened folder `parent` only while it is the folder that the
// descriptor `own` holds: a folder another user put under the name since stays.
void removeEmptyFolderIfHeld(int parent, char const* name, int own) noexcept;

// The same, and where `name` names another entry now, the empty folder that `own` holds under the
// name it was renamed to in `parent`, which is listed to find it: a run's own folder that another
// user renamed aside does not stay behind, and what they put under its name stays.
void removeEmptyFolderWhereverHeld(int parent, char const* name, int own) noexcept;

// Whether the opened folder `own` shows this user as its owner: a folder this run has just made, not
// one another user has put in its place.
bool showsThisUser(int own) noexcept;

} // namespace Tessra::Io::Detail
