#pragma once

#include "base/common/Exception.h"
#include "base/common/Object.h"
#include "base/io/FileOutputStream.h"
#include "base/io/FilePath.h"
#include "base/io/FileWriter.h"
#include "base/io/LinkFollowing.h"
#include "base/io/ReplacementSteps.h"
#include "base/io/TemporaryFile.h"

#include <functional>
#include <memory>

namespace Tessra::Io {

// How a file is replaced, for every form below:
// - The new content is written to a temporary file in the staging folder of the process in the
//   target's folder (TemporaryFile.h) and put in the target's place only once complete: it is
//   flushed to the disk and renamed over the target. Until then the target keeps its previous
//   content, whatever fails; a replacement that is not committed removes its temporary file.
// - A target that is a symbolic link is followed: the link stays and the file it names is replaced.
//   A link the system would not follow for this user (followedPath, LinkFollowing.h) is refused,
//   naming it, before anything is written.
// - The new file keeps the read, write and execute bits of a regular file of this user's own that it
//   replaces, never a setuid, setgid or sticky bit; over another user's file it gets the mode of a
//   new file.
// - A target that is a device or a pipe ("/dev/null", "/dev/stdout") has no content to keep, and no
//   file may take its place: it is written directly. A pipe that no process reads is refused at once
//   ("...: the pipe has no reader") when the replacement is made, instead of waiting for a reader.
// - Before anything is written, what would fail later fails: a folder in the target's place, a name
//   too long, a file the rename may not replace (another user's in a sticky folder), and a
//   temporary file whose path the system cannot open (checkReplaceable runs these steps alone).
// - The temporary file's name fits the system's limit on a name's length whatever the target's;
//   SIGINT, SIGTERM and SIGHUP remove it before they end the process, and the first temporary
//   file of a process in a folder removes what ended runs left there (TemporaryFile.h).
// - Failures throw Exception::fileAccess naming the target and the system's reason.

// A replacement written through a stream, under the advisory write lock of its temporary file.
class FileReplacement : public Noncopyable {
public:
    // Creates the temporary file, readable as `access` says when it replaces no regular file;
    // throws the file stream's exceptions.
    explicit FileReplacement(FilePath const& target, NewFileAccess access = NewFileAccess::BY_UMASK);
    ~FileReplacement();

    // The temporary file's stream; its failures name the target.
    BinaryOutputStream& stream() noexcept { return mNamed; }

    // Syncs the temporary file, renames it over the target and closes it; throws when a step
    // fails, leaving the target as it was.
    void commit();

private:
    // Passes the bytes on to the temporary file, with the target's name in the messages of its
    // failures.
    class TargetNamedStream : public BinaryOutputStream {
    public:
        explicit TargetNamedStream(FileReplacement& owner) : mOwner(owner) {}
        void flush() override;

    protected:
        void writeImpl(void const* data, std::int64_t count) override;

    private:
        FileReplacement& mOwner;
    };

    // The message of a failure with the target's name in place of the temporary file's and the
    // file a link names.
    String messageNamingTarget(Exception const& error) const;

    FilePath mShown;
    FilePath mTarget;
    Detail::PipeHold mPipe;
    bool mDirect;
    // Null for a target written directly.
    std::unique_ptr<Detail::TemporaryFile> mTemporaryFile;
    FilePath mTemporary;
    FileOutputStream mFile;
    TargetNamedStream mNamed{*this};
};

// A replacement written by a writer that takes a path (image encoders, text writers), at the path
// `temporary` names. The target's advisory write lock (FileWriter's) is held from construction: a
// target another writer holds is refused with the lock message. The writer closes its file before
// `commit`, which syncs it, gives it the permission bits kept of the target and renames it over
// the target.
class PathReplacement : public Noncopyable {
public:
    explicit PathReplacement(FilePath const& target);
    ~PathReplacement();

    FilePath const& temporary() const noexcept { return mTemporary; }
    void commit();

    // The message of a writer's exception with the target's name in place of the temporary one.
    String messageNamingTarget(Exception const& error) const;

private:
    FilePath mTarget;
    FilePath mDestination;
    Detail::PipeHold mPipe;
    bool mDirect;
    FileWriter mTargetLock;
    // Null for a target written directly.
    std::unique_ptr<Detail::TemporaryFile> mTemporaryFile;
    FilePath mTemporary;
};

// The same for one writer call: `write` fills the file at the path it is given; the file is then
// synced and put in place. When `write` or a step after it throws, the target keeps its previous
// content and the Exception is thrown on with the target's name in place of the temporary one.
void replaceFile(FilePath const& target, std::function<void(FilePath const& temporary)> const& write);

// The dry run of a replacement, before any work: the steps of the writer's form of replacement
// (`Replacement`: PathReplacement, or FileReplacement for a writer through its stream, which takes
// no lock on the target) short of writing. The target is followed and its folder (the folder of
// the file a link names) must exist and take a new file; the target must be no folder, its name
// must fit the system's limit, and a file there must be one the replacement may rename over (not
// another user's in a sticky folder, refuseUnplaceable) and, for a PathReplacement, open as its
// lock (refused as every writer's open is: a file the user may not write, a file another user may
// have planted, a file another writer holds); the temporary file is made and opened by its path,
// which must fit the system's limit on a path's length. Throws Exception::fileAccess with the
// system's reason ("No such file or directory", "Is a directory", "File name too long",
// "Permission denied", "Operation not permitted") and the writers' refusals otherwise. The probe is
// a temporary file like any other, which a stop signal removes too. A device or a pipe is judged
// without an open: one another user may have planted is refused (refusePlantedFile), and a pipe's
// reader is looked for only when it is written, since the look itself would end a reader that is
// already waiting.
template <class Replacement = PathReplacement>
void checkReplaceable(FilePath const& target) {
    FilePath const destination = followedPath(target);
    if (Detail::isWrittenDirectly(destination)) {
        refusePlantedFile(destination);
        return;
    }
    // The writer's own steps, short of writing; the replacement ends uncommitted, and its temporary
    // file goes with it.
    Replacement const dryRun(target);
}

// checkReplaceable, with a target that another writer holds refused by what the file is to the
// caller: HeldFileException "<what> is held by another writer: <the writer's lock message>", where
// `what` names the file and its role ("The element image 'outDepth.png' (the Depth image of the
// output 'out.png')"). Every other refusal is checkReplaceable's, which names the target itself.
template <class Replacement = PathReplacement>
void checkReplaceableAs(String const& what, FilePath const& target) {
    try {
        checkReplaceable<Replacement>(target);
    } catch (HeldFileException const& held) {
        throw HeldFileException(held.path(), what + String(" is held by another writer: ") + held.getMessage());
    }
}

} // namespace Tessra::Io
