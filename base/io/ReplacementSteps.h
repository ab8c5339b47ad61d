#pragma once

#include "base/common/Object.h"
#include "base/io/Descriptor.h"
#include "base/io/FilePath.h"
#include "base/io/HeldName.h"
#include "base/io/OutputFile.h"
#include "base/io/TemporaryFile.h"

#include <memory>

namespace Tessra::Io::Detail {

// The steps that every replacement of a file through a temporary beside it shares (FileReplacement.h,
// StagedFiles.h), from the one walk of its target to the rename: each works with the name where the
// walk ended, in the folder it holds (HeldName.h), so that nothing is found by a path again. The file
// a replacement puts in place is its target followed, so that a link stays and its target gets the
// new content.

// A device, a pipe or a socket under the held name: written directly, since nothing may be renamed
// over it.
bool isWrittenDirectly(HeldName const& destination);

// A pipe or a socket: its bytes pass in order, and no writer can seek in it.
bool isStream(HeldName const& destination);

// Throws Exception::fileAccess naming `target` when nothing could be renamed over the held name: a
// folder is there ("Is a directory"), the name is longer than the system allows ("File name too
// long"), a regular file or a pipe there is one another user may have planted (PlantedEntries.h), or
// a file there lies in a sticky folder and belongs to another user than this one and the folder's
// owner ("Operation not permitted", with the owner and the folder), unless this process may replace
// any owner's file. An entry or a folder whose status cannot be read refuses too.
void refuseUnplaceable(FilePath const& target, HeldName const& destination);

// The steps of one replacement from its walk to its rename: the file written directly (a device or
// a pipe, opened in the held folder once and held while its writer works, since a reader sees the
// end of a pipe's data only when its last writer closes), or a temporary file (TemporaryFile.h) that
// the commit gives the permission bits kept of the file it replaces, syncs and renames over it.
// Failures throw Exception::fileAccess naming `target`.
class HeldReplacement : public Noncopyable {
public:
    // Whether a construction writes or is only the dry run of the writer's steps: a dry run opens no
    // pipe, since the open would end the data of a reader that is already waiting.
    enum class Run {
        WRITE,
        DRY,
    };

    // Judges the destination and makes the temporary file, or opens the file written directly. Throws
    // at once, naming `target`, for a pipe that no process reads ("...: the pipe has no reader"), a
    // pipe or a file another user may have planted, and what refuseUnplaceable refuses.
    HeldReplacement(FilePath const& target, HeldName destination, NewFileAccess access, Run run);

    HeldName const& destination() const noexcept { return mDestination; }
    bool isDirect() const noexcept { return !mTemporary; }

    // The file for its writer, through a descriptor of its own.
    OutputFile output() const;

    // The written temporary file on the disk, with the permission bits it keeps of the file it
    // replaces (the read, write and execute bits of a regular file of this user's own; never a
    // setuid, setgid or sticky bit; over a file shown as another user's, the mode it was made with
    // less the bits that file does not grant; a new file keeps the mode it was made with), set
    // before the sync. Throws Exception::fileAccess naming the target where the status of the entry
    // it replaces cannot be read, so that no save widens who may read a name's content. Nothing for
    // a file written directly.
    void prepare() const;
    // prepare(), then the rename over the destination; a file written directly is let go.
    void commit();

    // The temporary file; null for a file written directly.
    TemporaryFile* temporary() const noexcept { return mTemporary.get(); }
    // Lets go of a file written directly: its writer is done.
    void releaseDirect() noexcept { mDirect.reset(); }

private:
    FilePath mTarget;
    HeldName mDestination;
    // Open while a file written directly is being written.
    Descriptor mDirect;
    std::unique_ptr<TemporaryFile> mTemporary;
};

} // namespace Tessra::Io::Detail
