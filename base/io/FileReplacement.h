#pragma once

#include "base/common/Exception.h"
#include "base/common/Object.h"
#include "base/io/FileOutputStream.h"
#include "base/io/FilePath.h"
#include "base/io/FileWriter.h"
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
// - The new file keeps the permission bits of the regular file it replaces.
// - A target that is a device or a pipe ("/dev/null", "/dev/stdout") has no content to keep, and no
//   file may take its place: it is written directly. A pipe that no process reads is refused at once
//   ("...: the pipe has no reader") when the replacement is made, instead of waiting for a reader.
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
// `commit`, which syncs it, gives it the target's permission bits and renames it over the target.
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

// Checks before any work that a replacement of `target` could be put in place: its folder (the
// folder of the file a link names) exists and takes a new file, the target is no folder, and its
// name fits the system's limit. A new empty file is made there and removed at once. Throws
// Exception::fileAccess with the system's reason ("No such file or directory", "Is a directory",
// "File name too long", "Permission denied") otherwise. The probe
// is a temporary file like any other, which a stop signal removes too. A device or
// a pipe passes: a pipe's reader is looked for only when it is written, since the look itself would
// end a reader that is already waiting.
void checkReplaceable(FilePath const& target);

} // namespace Tessra::Io
