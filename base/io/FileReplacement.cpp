#include "base/io/FileReplacement.h"

#include "base/common/Exception.h"
#include "base/io/FileSystem.h"
#include "base/io/FileWriter.h"
#include "base/string/ToStr.h"
#include "base/system/SystemText.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io {

namespace {

// The system's own limit on the links one path may pass through.
constexpr int MAX_LINK_HOPS = 40;

// The file a replacement puts in place: a symbolic link is followed to the file it names (a
// relative link from the link's own folder), so that the link stays and its target gets the new
// content. A chain of links is followed to its end; a missing end is the file to create.
FilePath resolvedTarget(FilePath const& target) {
    FilePath current = target;
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        char link[PATH_MAX];
        ssize_t const length = ::readlink(current.platformStr().cStr(), link, sizeof(link));
        if (length < 0 || std::size_t(length) >= sizeof(link)) {
            return current;
        }
        String const linked = Unix::fromSystemText(link, std::size_t(length));
        if (linked.startsWith(String("/"))) {
            current = FilePath(linked);
        } else {
            String const folder = current.parentDirectory();
            current = folder.isEmpty() && !current.text().startsWith(String("/")) ? FilePath(linked)
                                                                                   : FilePath(folder) / linked;
        }
    }
    throw Exception::fileAccess(target, ELOOP);
}

// A name beside the target that no other replacement uses at the same time.
FilePath temporaryPathFor(FilePath const& target) {
    static std::atomic<unsigned> counter{0};
    return FilePath(target.text() + String(".") + toStr(int(::getpid())) + String(".") +
                    toStr(int(counter.fetch_add(1))) + String(".tmp"));
}

bool isRegularFile(FilePath const& path) {
    struct stat status {};
    return ::stat(path.platformStr().cStr(), &status) == 0 && S_ISREG(status.st_mode);
}

// A device, a pipe or a socket: written directly, since nothing may be renamed over it.
bool isWrittenDirectly(FilePath const& path) {
    struct stat status {};
    return ::stat(path.platformStr().cStr(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// The new file keeps the permissions of the one it replaces (a private 0600 file stays private);
// a new target has the permissions the process's umask gives.
void keepPermissions(FilePath const& target, FilePath const& temporary) {
    struct stat status {};
    if (::stat(target.platformStr().cStr(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return;
    }
    if (::chmod(temporary.platformStr().cStr(), status.st_mode & 07777) != 0) {
        throw Exception::fileAccess(target, errno);
    }
}

// Asks the system to put a closed file's bytes on the disk; a full disk can show only here.
void syncFile(FilePath const& path) {
    int const descriptor = ::open(path.platformStr().cStr(), O_RDONLY | O_CLOEXEC);
    bool const synced = descriptor >= 0 && ::fsync(descriptor) == 0;
    int const error = synced ? 0 : errno;
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (!synced) {
        throw Exception::fileAccess(path, error);
    }
}

void putInPlace(FilePath const& temporary, FilePath const& target) {
    if (!moveFile(temporary, target, REPLACE_EXISTING)) {
        throw Exception::fileAccess(target, errno);
    }
}

} // namespace

FileReplacement::FileReplacement(FilePath const& target)
    : mTarget(resolvedTarget(target)),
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
}

PathReplacement::PathReplacement(FilePath const& target)
    : mTarget(target), mDestination(resolvedTarget(target)), mDirect(isWrittenDirectly(mDestination)) {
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
    struct stat status {};
    if (::stat(destination.platformStr().cStr(), &status) == 0 && S_ISDIR(status.st_mode)) {
        throw Exception::fileAccess(target, EISDIR);
    }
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
