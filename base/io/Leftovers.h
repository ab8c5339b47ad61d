#pragma once

#include "base/io/FilePath.h"

namespace Tessra::Io {

// What runs that have ended left behind: the temporary entries that this program made
// (TemporaryNames.h) whose process no longer has any temporary entry in their folder. A process marks
// each folder in which it makes private folders while it has any there (FolderHold.h): a read lock on
// the byte at its process number, held through an open file description of the folder, which the
// system drops when the process ends however it ends. A number in use again, or used by a run in
// another process namespace, therefore only keeps what it names a while longer; what a live run made
// is never judged left behind.
//
// Only names of exactly the form the program gives are judged, with the token's widths: a name of
// the user's that merely looks alike ("notes.tessra-2024-final.tmp", a folder
// "photos.tessra-1-backup.tmp") is never removed, nor anything in it. In a folder the program writes
// into, those names are:
// - a staging folder, ".tessra-<process>-<random>.tmp", removed only when it holds nothing but the
//   temporary files the program puts in one: regular files "<name>.tessra-<process>-<count>.tmp" of
//   the folder's process, the count in its ten digits or in the fewer digits that earlier versions
//   wrote; a staging folder that holds anything else is left whole;
// - a private folder, "<a private folder's name>.tessra-<process>-<random>.tmp" (PrivateFolderNames.h),
//   removed with everything in it: what it holds is the run's own;
// - an empty file ".tessra-<process>-<random>.tmp", the probe of how the file system shows new
//   entries (FolderOwnership.h).
// A temporary file beside its target, as versions before the staging folders wrote one, is left: its
// name cannot be told from a user's own.

// Removes what ended runs left in the folder: the entries above, of this user (not links), whose
// process has not marked the folder. Runs only when no other run is removing leftovers there (an
// exclusive flock of the folder), and only where the system takes both kinds of lock. Reports
// nothing: what cannot be removed stays for a later run.
void removeLeftovers(FilePath const& folder);

namespace Detail {

// As removeLeftovers, for the opened folder `folder`.
void removeLeftoversAt(int folder);

// Marks the opened folder as one in which this process has temporary entries, for as long as the
// descriptor is open. False where the system takes no such lock.
bool markAsWritten(int folder);

} // namespace Detail
} // namespace Tessra::Io
