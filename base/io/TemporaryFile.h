#pragma once

#include "base/common/Object.h"
#include "base/io/FilePath.h"
#include "base/io/OwnedFolder.h"

#include <memory>
#include <string>

namespace Tessra::Io {

// Who may read a new file, one that replaces no regular file of this user's (a file that replaces
// one keeps its permission bits): everyone the umask lets, or its owner alone (files of a private
// folder).
enum class NewFileAccess {
    BY_UMASK,
    OWNER_ONLY,
};

} // namespace Tessra::Io

namespace Tessra::Io::Detail {

// The temporary file of one replacement (FileReplacement.h, StagedFiles.h), made empty at once under
// a name of the one form (TemporaryNames.h) whose token is the process's count of temporary files,
// always in ten digits (so that every temporary file of a destination has a path of one length),
// with the permissions of `access` (0666 less the umask, or 0600), in the staging folder of the
// process in the destination's folder (StagingFolder.h): the first of them there removes what
// ended runs left (Leftovers.h), and a stop signal removes the staging folder with the file
// (StopCleanup.h). It is removed when the object ends unless it was put in place.
//
// For tests: when the environment variable TESSRA_TEST_STOP_AT_TEMPORARY holds a wildcard pattern
// (fnmatch) that the target's file name matches, the process stops itself (SIGSTOP) as soon as
// the file is made, so that a test may signal it there.
class TemporaryFile : public Noncopyable {
public:
    // Throws Exception::fileAccess naming `target`, the name the user gave, with the system's
    // reason when the file cannot be made.
    TemporaryFile(FilePath const& target, FilePath const& destination, NewFileAccess access = NewFileAccess::BY_UMASK);
    ~TemporaryFile();

    FilePath const& path() const noexcept { return mPath; }

    // Renames the file over the destination, from its staging folder into the folder the staging
    // folder was made in; then it is no longer removed. Throws Exception::fileAccess naming the
    // destination with the system's reason.
    void place();

    // The same rename as the arguments of renameat, for a step in which nothing may allocate or
    // throw (the renames of a set, StagedFiles.h); they stay valid while the object lives. The
    // caller tells a done rename by markPlaced().
    struct Rename {
        int fromFolder;
        char const* from;
        int toFolder;
        char const* to;
    };
    Rename rename() const noexcept;
    void markPlaced() noexcept { mPlaced = true; }

private:
    FilePath mDestination;
    std::shared_ptr<OwnedFolder> mStaging;
    std::string mName;
    // The destination's name in its folder, as the system takes it.
    std::string mDestinationName;
    FilePath mPath;
    bool mPlaced = false;
};

} // namespace Tessra::Io::Detail
