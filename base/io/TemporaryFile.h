#pragma once

#include "base/common/Object.h"
#include "base/io/Descriptor.h"
#include "base/io/FilePath.h"
#include "base/io/HeldName.h"
#include "base/io/OutputFile.h"
#include "base/io/OwnedFolder.h"

#include <memory>
#include <string>
#include <sys/types.h>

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

// The temporary file of one replacement (FileReplacement.h, StagedFiles.h), made empty at once,
// under a name of the one form (TemporaryNames.h) whose token is the process's count of temporary
// files, with the permissions of `access` (0666 less the umask, or 0600), in the staging folder of
// the process in the destination's held folder (StagingFolder.h): the first of them there removes
// what ended runs left (Leftovers.h), and a stop signal removes the staging folder with the file
// (StopCleanup.h). The file is made through the staging folder's descriptor and held open from then
// on: its writer writes through that descriptor, its mode is set and its bytes synced through it,
// and it is renamed from the staging folder's descriptor into the destination's held folder, so that
// no step finds the file or either folder by a path again. It is removed when the object ends
// unless it was put in place.
//
// For tests: the process may stop itself once the staging folder is held and once the file is made
// (StopsForTests.h).
class TemporaryFile : public Noncopyable {
public:
    // Throws Exception::fileAccess naming `target`, the name the user gave, with the system's
    // reason when the file cannot be made.
    TemporaryFile(FilePath const& target, HeldName const& destination, NewFileAccess access = NewFileAccess::BY_UMASK);
    ~TemporaryFile();

    // The file for its writer, through a descriptor of its own; its messages name the target.
    OutputFile output() const;

    // Puts the written bytes on the disk (a full disk can show only here); throws
    // Exception::fileAccess naming the target with the system's reason.
    void sync() const;
    // The file's permission bits, and their change; both throw as sync().
    mode_t mode() const;
    void setMode(mode_t mode) const;

    // Renames the file over the destination, from its staging folder into the destination's held
    // folder; then it is no longer removed. Throws Exception::fileAccess naming the target with the
    // system's reason.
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
    FilePath mTarget;
    HeldName mDestination;
    std::shared_ptr<OwnedFolder> mStaging;
    std::string mName;
    Descriptor mFile;
    bool mPlaced = false;
};

} // namespace Tessra::Io::Detail
