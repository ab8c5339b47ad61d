#include "base/io/FileReplacement.h"

#include "base/common/Exception.h"
#include "base/io/FileWriter.h"
#include "base/io/LinkFollowing.h"
#include "base/io/ReplacementSteps.h"
#include "base/io/TemporaryFile.h"

namespace Tessra::Io {

using Detail::isRegularFile;
using Detail::isWrittenDirectly;
using Detail::keepPermissions;
using Detail::syncFile;
using Detail::TemporaryFile;

namespace {

// The temporary file beside the destination; none for a destination written directly.
std::unique_ptr<TemporaryFile> temporaryFileFor(FilePath const& target, FilePath const& destination, bool const direct,
                                                NewFileAccess const access = NewFileAccess::BY_UMASK) {
    if (direct) {
        return nullptr;
    }
    // What would fail the rename after the content is written fails before it is.
    Detail::refuseUnplaceable(target, destination);
    return std::make_unique<TemporaryFile>(target, destination, access);
}

} // namespace

FileReplacement::FileReplacement(FilePath const& target, NewFileAccess const access)
    : mShown(target),
      mTarget(followedPath(target)),
      mPipe(target, mTarget),
      mDirect(isWrittenDirectly(mTarget)),
      mTemporaryFile(temporaryFileFor(target, mTarget, mDirect, access)),
      mTemporary(mDirect ? mTarget : mTemporaryFile->path()) {
    // The stream opens the temporary file by its path, whose failures name the target.
    try {
        if (!mDirect) {
            Detail::refuseUnopenable(target, mTemporary);
        }
        mFile.open(mTemporary);
    } catch (Exception const& error) {
        throw Exception(messageNamingTarget(error));
    }
}

// The stream closes the file first; the temporary file, unless it was put in place, goes after.
FileReplacement::~FileReplacement() = default;

void FileReplacement::commit() {
    try {
        if (mDirect) {
            mFile.flush();
        } else {
            mFile.sync();
            keepPermissions(mTarget, mTemporary);
            mTemporaryFile->place();
        }
        mFile.close();
    } catch (Exception const& error) {
        throw Exception(messageNamingTarget(error));
    }
    mPipe.release();
}

String FileReplacement::messageNamingTarget(Exception const& error) const {
    return Detail::namingTarget(error.getMessage(), mShown, mTemporary, mTarget);
}

void FileReplacement::TargetNamedStream::flush() {
    try {
        mOwner.mFile.flush();
    } catch (Exception const& error) {
        throw Exception(mOwner.messageNamingTarget(error));
    }
}

void FileReplacement::TargetNamedStream::writeImpl(void const* const data, std::int64_t const count) {
    try {
        mOwner.mFile.write(data, count);
    } catch (Exception const& error) {
        throw Exception(mOwner.messageNamingTarget(error));
    }
}

PathReplacement::PathReplacement(FilePath const& target)
    : mTarget(target),
      mDestination(followedPath(target)),
      mPipe(target, mDestination),
      mDirect(isWrittenDirectly(mDestination)) {
    // A writer that holds the target's advisory write lock keeps it to itself: the replacement takes
    // the lock first and holds it until the new file is in place (a missing target has no lock to
    // take). The lock is an open for writing, refused as every writer's open is: a file the user may
    // not write fails here, before anything is written. It opens only the file that is there: one
    // removed since the look fails the replacement rather than being made anew, empty.
    if (isRegularFile(mDestination)) {
        mTargetLock.open(mDestination, FileWriter::APPEND | FileWriter::EXISTING);
    }
    mTemporaryFile = temporaryFileFor(target, mDestination, mDirect);
    mTemporary = mDirect ? mDestination : mTemporaryFile->path();
    // The writer will open the temporary file by this path: one that the system cannot open fails
    // now.
    if (!mDirect) {
        Detail::refuseUnopenable(mTarget, mTemporary);
    }
}

PathReplacement::~PathReplacement() = default;

void PathReplacement::commit() {
    if (mDirect) {
        mPipe.release();
        return;
    }
    try {
        syncFile(mTemporary);
        keepPermissions(mDestination, mTemporary);
        mTemporaryFile->place();
    } catch (Exception const& error) {
        throw Exception(messageNamingTarget(error));
    }
}

String PathReplacement::messageNamingTarget(Exception const& error) const {
    return Detail::namingTarget(error.getMessage(), mTarget, mTemporary, mDestination);
}

void replaceFile(FilePath const& target, std::function<void(FilePath const& temporary)> const& write) {
    PathReplacement replacement(target);
    try {
        write(replacement.temporary());
    } catch (Exception const& error) {
        throw Exception(replacement.messageNamingTarget(error));
    }
    replacement.commit();
}

} // namespace Tessra::Io
