#include "base/io/FileReplacement.h"

#include "base/common/Exception.h"
#include "base/io/FileSystem.h"
#include "base/io/FileWriter.h"
#include "base/io/ReplacementSteps.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Tessra::Io {

using Detail::isRegularFile;
using Detail::isWrittenDirectly;
using Detail::keepPermissions;
using Detail::putInPlace;
using Detail::resolvedTarget;
using Detail::syncFile;
using Detail::temporaryPathFor;

FileReplacement::FileReplacement(FilePath const& target)
    : mTarget(resolvedTarget(target)),
      mPipe(target, mTarget),
      mDirect(isWrittenDirectly(mTarget)),
      mTemporary(mDirect ? mTarget : temporaryPathFor(mTarget)),
      mFile(mTemporary) {}

FileReplacement::~FileReplacement() {
    // The open file goes with its name; the stream closes it after.
    if (!mCommitted && !mDirect) {
        removeFile(mTemporary);
    }
}

void FileReplacement::commit() {
    if (mDirect) {
        mFile.flush();
    } else {
        mFile.sync();
        keepPermissions(mTarget, mTemporary);
        putInPlace(mTemporary, mTarget);
    }
    mCommitted = true;
    mFile.close();
    mPipe.release();
}

PathReplacement::PathReplacement(FilePath const& target)
    : mTarget(target),
      mDestination(resolvedTarget(target)),
      mPipe(target, mDestination),
      mDirect(isWrittenDirectly(mDestination)) {
    // A writer that holds the target's advisory write lock keeps it to itself: the replacement takes
    // the lock first and holds it until the new file is in place (a missing target has no lock to
    // take).
    if (isRegularFile(mDestination)) {
        mTargetLock.open(mDestination, FileWriter::APPEND);
    }
    mTemporary = mDirect ? mDestination : temporaryPathFor(mDestination);
}

PathReplacement::~PathReplacement() {
    if (!mCommitted && !mDirect) {
        removeFile(mTemporary);
    }
}

void PathReplacement::commit() {
    if (mDirect) {
        mCommitted = true;
        mPipe.release();
        return;
    }
    try {
        syncFile(mTemporary);
        keepPermissions(mDestination, mTemporary);
        putInPlace(mTemporary, mDestination);
        mCommitted = true;
    } catch (Exception const& error) {
        throw Exception(messageNamingTarget(error));
    }
}

String PathReplacement::messageNamingTarget(Exception const& error) const {
    // The user knows the target, not the temporary name or the file a link names.
    String message = error.getMessage();
    message.replaceAll(mTemporary.genericStr(), mTarget.genericStr());
    message.replaceAll(mDestination.genericStr(), mTarget.genericStr());
    return message;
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
    FilePath const destination = resolvedTarget(target);
    Detail::refuseFolder(target, destination);
    if (isWrittenDirectly(destination)) {
        return;
    }
    FilePath const probe = temporaryPathFor(destination);
    int const descriptor = ::open(probe.platformStr().cStr(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw Exception::fileAccess(target, errno);
    }
    ::close(descriptor);
    removeFile(probe);
}

} // namespace Tessra::Io
