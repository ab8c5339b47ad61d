#pragma once

#include "base/common/Object.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"

namespace Tessra::Io::Detail {

// The steps that every replacement of a file through a temporary beside it shares (FileReplacement.h,
// StagedFiles.h). The file a replacement puts in place is its target followed (followedPath,
// LinkFollowing.h), so that a link stays and its target gets the new content.

bool isRegularFile(FilePath const& path);

// A device, a pipe or a socket: written directly, since nothing may be renamed over it.
bool isWrittenDirectly(FilePath const& path);

// A pipe or a socket: its bytes pass in order, and no writer can seek in it.
bool isStream(FilePath const& path);

// An end for writing of a pipe that is written directly, held open while its writer works: opening
// a pipe that no process reads would wait for a reader without end, and a reader sees the end of the
// data when the last writer closes, so the hold lasts until the writer is done. Nothing is held for a
// destination that is no pipe.
class PipeHold : public Noncopyable {
public:
    PipeHold() = default;
    // Throws Exception naming `target` ("...: the pipe has no reader") at once when `destination`
    // is a pipe that no process has open for reading, and a pipe another user may have planted
    // (PlantedEntries.h) as every open for writing refuses it.
    PipeHold(FilePath const& target, FilePath const& destination);
    PipeHold(PipeHold&& other) noexcept;
    PipeHold& operator=(PipeHold&& other) noexcept;
    ~PipeHold() { release(); }

    void release() noexcept;

private:
    int mDescriptor = -1;
};

// The message with `target`, the name the user knows, in place of the temporary file's and of
// `destination`, the file a link names.
String namingTarget(String message, FilePath const& target, FilePath const& temporary, FilePath const& destination);

// Throws Exception::fileAccess naming `target` ("Is a directory") when `destination` is a folder.
void refuseFolder(FilePath const& target, FilePath const& destination);

// Throws Exception::fileAccess naming `target` when nothing could be renamed to `destination`: a
// folder is there ("Is a directory"), its name is longer than the system allows ("File name too
// long"; its temporary file, whose name is cut to fit, is no proof of it), a regular file or a pipe
// there is one another user may have planted (refusePlantedFile, LinkFollowing.h), or a file there lies in a
// sticky folder and belongs to another user than this one and the folder's owner ("Operation not
// permitted", with the owner and the folder), unless this process may replace any owner's file.
void refuseUnplaceable(FilePath const& target, FilePath const& destination);

// Opens the temporary file by its path, as the writers that take a path open it, and closes it:
// the staging folder's name and the temporary's add to the target's path, which may then pass the
// system's limit on a path's length. Throws Exception::fileAccess naming `target` and the reason
// (for a path too long, its length and the limit).
void refuseUnopenable(FilePath const& target, FilePath const& temporary);

// The new file keeps the read, write and execute bits of the regular file of this user's own that it
// replaces; never its setuid, setgid or sticky bit. Over another user's file, or a new one, it keeps
// the mode it was made with.
void keepPermissions(FilePath const& destination, FilePath const& temporary);

// Puts a closed file's bytes on the disk; a full disk can show only here.
void syncFile(FilePath const& path);

} // namespace Tessra::Io::Detail
