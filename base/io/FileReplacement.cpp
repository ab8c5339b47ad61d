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
std::unique_ptr<TemporaryFile> temporaryFileFor(FilePath const& target, FilePath const& destination,
                                                bool const direct,
                                                NewFileAccess const access = NewFileAccess::BY_UMASK) {
    return direct ? nullptr : std::make_unique<TemporaryFile>(target, destination, access);
}

} // namespace

FileReplacement::FileReplacement(FilePath const& target, NewFileAccess const access)
    : mShown(target),
      mTarget(followedPath(target)),
      mPipe(target, mTarget),
      mDirect(isWrittenDirectly(mTarget)),
      mTemporaryFile(temporaryFileFor(target, mTarget, mDirect, access)),
      mTemporary(mDirect ? mTarget : mTemporaryFile->path()),
      mFile(mTemporary) {}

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
    // take).
    if (isRegularFile(mDestination)) {
        mTargetLock.open(mDestination, FileWriter::APPEND);
    }
    mTemporaryFile = temporaryFileFor(target, mDestination, mDirect);
    mTemporary = mDirect ? mDestination : mTemporaryFile->path();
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

void checkReplaceable(FilePath const& target) {
    FilePath const destination = followedPath(target);
    // The probe's name is cut to fit the system's limit, so the target's own name is measured here.
    Detail::refuseUnplaceable(target, destination);
    if (isWrittenDirectly(destination)) {
        return;
    }
    // Removed as the object ends.
    TemporaryFile const probe(target, destination);
}

} // namespace Tessra::Io
