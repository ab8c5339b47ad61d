#pragma once

#include "base/common/Object.h"
#include "base/io/FilePath.h"
#include "base/io/StopSignalFile.h"

#include <memory>

namespace Tessra::Io::Detail {

// The temporary files of every replacement (FileReplacement.h, StagedFiles.h) are written beside
// their targets under names of one form, "<target's name>.tessra-<process>-<count>.tmp", so that a
// later run can tell what an ended one left behind. While a temporary file is written, its folder
// is held with a shared advisory lock (flock) by the process that writes it: a folder that no
// process holds has no temporary file under way, and those found there belong to ended runs.

// A name in the target's folder that no other replacement uses at the same time: the target's name,
// cut where it would not leave room, followed by ".tessra-<process>-<count>.tmp". It fits the
// system's limit on a name's length whatever the target's name.
FilePath temporaryPathFor(FilePath const& target);

// The text of a path up to and with its last separator; empty for a bare name (the current
// folder).
String folderPrefixOf(FilePath const& path);

// Whether a file name has the form temporaryPathFor gives.
bool isTemporaryName(String const& name);

// The temporary file of one replacement, made empty at once beside `destination` under a name of
// temporaryPathFor. While it lives its folder is held, and SIGINT and SIGTERM remove it before they
// end the process (StopSignalFile.h). It is removed when the object ends unless it was put in place.
class TemporaryFile : public Noncopyable {
public:
    // Throws Exception::fileAccess naming `target`, the name the user gave, with the system's
    // reason when the file cannot be made.
    TemporaryFile(FilePath const& target, FilePath const& destination);
    ~TemporaryFile();

    FilePath const& path() const noexcept { return mPath; }

    // The file has been renamed into its target's place: it is no longer removed.
    void placed() noexcept { mPlaced = true; }

private:
    class FolderHold;

    std::unique_ptr<FolderHold> mFolder;
    FilePath mPath;
    std::unique_ptr<StopSignalFile> mFile;
    bool mPlaced = false;
};

// Removes the temporary files that ended runs left in `folder`: the regular files of this user
// whose names have the form of temporaryPathFor's. Only when no process holds the folder (this
// one included), so that no temporary file under way is touched; otherwise it does nothing.
// Failures are not reported: what cannot be removed stays for a later run.
void removeAbandonedTemporaries(FilePath const& folder);

} // namespace Tessra::Io::Detail
