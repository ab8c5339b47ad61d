#pragma once

#include "base/io/FilePath.h"

#include <sys/stat.h>

namespace Tessra::Io::Detail {

// Entries another user may have put in a shared folder to catch what this user follows or writes:
// the strictest rules the system applies where fs.protected_symlinks, fs.protected_regular and
// fs.protected_fifos are set (as a Debian host sets them: 1, 2 and 1), applied by the program
// itself before the system's, whatever those are set to and to the administrator too, so that a
// refusal names its cause on every host. An entry of a sticky folder whose owner is neither this
// user (the effective one) nor the folder's owner (an owner the user namespace does not map is
// neither, NamespaceIds.h: it may be any user) is
// - a link, not followed, where every user may write the folder (as /tmp);
// - a regular file, not written, where every user or the folder's group may write it;
// - a pipe, not written, where every user may write the folder.
// Other entries, and these of other folders or owners, pass.
//
// `entry` is the status of the entry itself (a link not followed) and `folder` that of the folder
// holding it; `shownEntry` and `shownFolder` name them. Throws Exception naming both.
void refusePlantedEntry(FilePath const& shownEntry, struct stat const& entry, FilePath const& shownFolder,
                        struct stat const& folder);

} // namespace Tessra::Io::Detail
