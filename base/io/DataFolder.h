#pragma once

#include "base/io/FilePath.h"

namespace Tessra::Io {

// The application data folder (FilePath::getApplicationDataPath), where the log, the radiance
// cache and the benchmark's results go when nowhere else will take them. Without a home it lies
// in the shared temporary folder under a name of the user's own, where another user may still have
// made it first: it is the run's own folder only while this user owns it and no other user may write
// in it (FolderOwnership.h). Its parent is reached by the walk of every writer (PathWalk.h), and the
// folder is judged and made private through its descriptor, which needs no /proc.

// Makes the folder when it is missing, private (mode 0700), and returns its path; a folder of this
// user's own in the temporary folder is made private when it is not (an earlier version made it
// readable by every user), while one in a home keeps the mode its user gave it. Throws
// Exception::fileAccess naming it with why when it cannot be made or made private, or when the
// folder there (or a link there) is not this user's own.
FilePath makeDataFolder();

// The same judgment without making anything: throws as makeDataFolder for a folder that is there
// and not this user's own; a folder not there yet passes.
void checkDataFolder();

} // namespace Tessra::Io
