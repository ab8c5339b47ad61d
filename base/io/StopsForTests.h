#pragma once

#include "base/io/FilePath.h"

namespace Tessra::Io::Detail {

// The steps of a replacement after the walk of its target, and of a folder a set of files makes,
// where a test may hold it.
enum class WriteStep {
    // The staging folder is made (or found) and held.
    STAGING_FOLDER,
    // The temporary file is made, empty.
    TEMPORARY,
    // The writer has filled the temporary file.
    WRITTEN,
    // The temporary file is on the disk, before its rename.
    SYNCED,
    // A folder is made and not yet opened: a private folder (OwnedFolder.h), matched by the folder's
    // own name, or a folder a set of files makes (MadeFolders.h).
    FOLDER_MADE,
};

// For tests: the process stops itself (SIGSTOP) at `step` of the replacement of `target` when the
// environment variable TESSRA_TEST_STOP_AT_TEMPORARY holds a wildcard pattern (fnmatch) that the
// target's file name matches, and TESSRA_TEST_STOP_STEPS lists the step by its name ("staging",
// "temporary", "written", "synced", "made", separated by commas; "temporary" alone where it is not
// set), so that a test changes the file system there and lets the process go on (SIGCONT).
void stopIfAsked(WriteStep step, FilePath const& target);

// Whether stopIfAsked would stop at `step` of `target`: for a step where only system calls may run
// (the making of a folder registered with StopCleanup.h), which then raises SIGSTOP itself.
bool stopAsked(WriteStep step, FilePath const& target);

} // namespace Tessra::Io::Detail
