#pragma once

#include "base/io/FilePath.h"

namespace Tessra::Io {

// What runs that have ended left behind: the temporary entries of the one form (TemporaryNames.h)
// whose process no longer has any temporary entry in their folder. A process marks each folder in
// which it makes private folders while it has any there (FolderHold.h): a read lock on the byte
// at its process number, held through an open file description of the folder, which the system
// drops when the process ends however it ends. A number in use again, or used by a run in another
// process namespace, therefore only keeps what it names a while longer; what a live run made is
// never judged left behind.

// Removes what ended runs left in the folder: the files and folders (with everything in them; not
// links) of this user whose names have the form and whose process has not marked the folder.
// Runs only when no other run is removing leftovers there (an exclusive flock of the folder), and
// only where the system takes both kinds of lock. Reports nothing: what cannot be removed stays
// for a later run.
void removeLeftovers(FilePath const& folder);

namespace Detail {

// As removeLeftovers, for the opened folder `folder`.
void removeLeftoversAt(int folder);

// Marks the opened folder as one in which this process has temporary entries, for as long as the
// descriptor is open. False where the system takes no such lock.
bool markAsWritten(int folder);

} // namespace Detail
} // namespace Tessra::Io
