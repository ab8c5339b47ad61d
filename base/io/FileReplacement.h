#pragma once

#include "base/common/Exception.h"
#include "base/common/Object.h"
#include "base/io/FileOutputStream.h"
#include "base/io/FilePath.h"
#include "base/io/FileWriter.h"
#include "base/io/OutputFile.h"
#include "base/io/ReplacementSteps.h"
#include "base/io/TemporaryFile.h"

#include <functional>
#include <memory>

namespace Tessra::Io {

// How a file is replaced, for every form below:
// - The target's path is walked once, as every writer walks it (PathWalk.h), and from then on the
//   replacement works in the folder where the walk ended, held open, and with the last name there:
//   the staging folder is made and opened through that folder's descriptor, the temporary file made
//   through the staging folder's (TemporaryFile.h), written through its open descriptor (no writer
//   opens a path), given its mode and synced through it, the target judged by its name in the held
//   folder, and the rename made between the two descriptors. A folder or a link that another user
//   puts in the path, or in the staging folder's place, after the walk is never written through.
// - The new content is put in the target's place only once complete: it is flushed to the disk and
//   renamed over the target. Until then the target keeps its previous content, whatever fails; a
//   replacement that is not committed removes its temporary file.
// - A target that is a symbolic link is followed: the link stays and the file it names is replaced.
//   A link the system would not follow for this user (PathWalk.h) is refused, naming it, before
//   anything is written.
// - The new file keeps the read, write and execute bits of a regular file of this user's own that it
//   replaces, never a setuid, setgid or sticky bit; over a file shown as another user's it gets the
//   mode of a new file less the bits that file does not grant, so no save widens who may read it.
// - A target that is a device or a pipe ("/dev/null", "/dev/stdout") has no content to keep, and no
//   file may take its place: it is written directly, opened once in the held folder. A pipe that no
//   process reads is refused at once ("...: the pipe has no reader") when the replacement is made,
//   instead of waiting for a reader.
// - Before anything is written, what would fail later fails: a folder in the target's place, a name
//   too long, a file the rename may not replace (another user's in a sticky folder), and a staging
//   folder or temporary file that cannot be made (checkReplaceable runs these steps alone).
// - The temporary file's name fits the system's limit on a name's length whatever the target's;
//   SIGINT, SIGTERM and SIGHUP remove it before they end the process, and the first temporary
//   file of a process in a folder removes what ended runs left there (TemporaryFile.h).
// - Failures throw Exception::fileAccess naming the target and the system's reason.

// A replacement written through a stream; the target is not locked.
class FileReplacement : public Noncopyable {
public:
    // Creates the temporary file, readable as `access` says when it replaces no regular file;
    // throws the file stream's exceptions.
    explicit FileReplacement(FilePath const& target, NewFileAccess access = NewFileAccess::BY_UMASK);
    // The dry run of the construction (checkReplaceable).
    FileReplacement(FilePath const& target, Detail::HeldReplacement::Run run);
    ~FileReplacement();

    // The temporary file's stream; its failures name the target.
    BinaryOutputStream& stream() noexcept { return mFile; }

    // Syncs the temporary file, renames it over the target and closes it; throws when a step
    // fails, leaving the target as it was.
    void commit();

private:
    Detail::HeldReplacement mReplacement;
    FileOutputStream mFile;
};

// A writer's own refusal of a destination whatever its content (an EXR image onto a pipe, which its
// writer cannot seek in), judged on the replacement's one walk before anything is opened or made
// there; it throws naming the target.
using DestinationRule = std::function<void(Detail::HeldName const& destination)>;

// A replacement written by a writer that is handed the open temporary file (image encoders, text
// writers: OutputFile.h). The target's advisory write lock (FileWriter's) is held from construction,
// taken through the held folder: a target another writer holds is refused with the lock message. The
// writer's `rule`, where given, judges the destination the walk reached before the replacement is
// made. The writer closes its file before `commit`, which gives it the permission bits kept of the
// target, syncs it and renames it over the target.
class LockedReplacement : public Noncopyable {
public:
    explicit LockedReplacement(FilePath const& target,
                               Detail::HeldReplacement::Run run = Detail::HeldReplacement::Run::WRITE,
                               DestinationRule const& rule = nullptr);
    ~LockedReplacement();

    // The temporary file (or the file written directly) for its writer.
    OutputFile output() const { return mReplacement->output(); }
    void commit();

private:
    FileWriter mTargetLock;
    std::unique_ptr<Detail::HeldReplacement> mReplacement;
};

// The same for one writer call: `write` fills the file it is handed; the file is then synced and
// put in place. When `rule`, `write` or a step after them throws, the target keeps its previous
// content and the Exception is thrown on.
void replaceFile(FilePath const& target, std::function<void(OutputFile file)> const& write,
                 DestinationRule const& rule = nullptr);

// The dry run of a replacement, before any work: the steps of the writer's form of replacement
// (`Replacement`: LockedReplacement, or FileReplacement for a writer through its stream, which takes
// no lock on the target) short of writing. The target is walked and its folder (the folder of the
// file a link names) must exist and take a new staging folder and file; the target must be no
// folder, its name must fit the system's limit, and a file there must be one the replacement may
// rename over (not another user's in a sticky folder, refuseUnplaceable) and, for a
// LockedReplacement, open as its lock (refused as every writer's open is: a file the user may not
// write, a file another user may have planted, a file another writer holds). Throws
// Exception::fileAccess with the system's reason ("No such file or directory", "Is a directory",
// "File name too long", "Permission denied", "Operation not permitted") and the writers' refusals
// otherwise. The probe is a temporary file like any other, which a stop signal removes too, and goes
// with its staging folder however the dry run ends. A device or a pipe is judged without an open:
// one another user may have planted is refused, and a pipe's reader is looked for only when it is
// written, since the look itself would end a reader that is already waiting.
template <class Replacement = LockedReplacement>
void checkReplaceable(FilePath const& target) {
    // The writer's own steps, short of writing; the replacement ends uncommitted, and its temporary
    // file goes with it.
    Replacement const dryRun(target, Detail::HeldReplacement::Run::DRY);
}

// checkReplaceable, with a target that another writer holds refused by what the file is to the
// caller: HeldFileException "<what> is held by another writer: <the writer's lock message>", where
// `what` names the file and its role ("The element image 'outDepth.png' (the Depth image of the
// output 'out.png')"). Every other refusal is checkReplaceable's, which names the target itself.
template <class Replacement = LockedReplacement>
void checkReplaceableAs(String const& what, FilePath const& target) {
    try {
        checkReplaceable<Replacement>(target);
    } catch (HeldFileException const& held) {
        throw HeldFileException(held.path(), what + String(" is held by another writer: ") + held.getMessage());
    }
}

} // namespace Tessra::Io
