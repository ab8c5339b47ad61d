#include "base/io/FileReplacement.h"

#include "base/common/Exception.h"
#include "base/io/FileSystem.h"
#include "base/io/FileWriter.h"
#include "base/string/ToStr.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra::Io {

namespace {

// A name beside the target that no other replacement uses at the same time.
FilePath temporaryPathFor(FilePath const& target) {
    static std::atomic<unsigned> counter{0};
    return FilePath(target.text() + String(".") + toStr(int(::getpid())) + String(".") +
                    toStr(int(counter.fetch_add(1))) + String(".tmp"));
}

} // namespace

FileReplacement::FileReplacement(FilePath const& target)
    : mTarget(target), mTemporary(temporaryPathFor(target)), mFile(mTemporary) {}

FileReplacement::~FileReplacement() {
    // The open file goes with its name; the stream closes it after.
    if (!mCommitted) {
        removeFile(mTemporary);
    }
}

void FileReplacement::commit() {
    mFile.sync();
    if (!moveFile(mTemporary, mTarget, REPLACE_EXISTING)) {
        throw Exception::fileAccess(mTarget);
    }
    mCommitted = true;
    mFile.close();
}

namespace {

bool isRegularFile(FilePath const& path) {
    struct stat status {};
    return ::stat(path.platformStr().cStr(), &status) == 0 && S_ISREG(status.st_mode);
}

// Asks the system to put a closed file's bytes on the disk; a full disk can show only here.
void syncFile(FilePath const& path) {
    int const descriptor = ::open(path.platformStr().cStr(), O_RDONLY | O_CLOEXEC);
    bool const synced = descriptor >= 0 && ::fsync(descriptor) == 0;
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (!synced) {
        throw Exception::fileAccess(path);
    }
}

} // namespace

void replaceFile(FilePath const& target, std::function<void(FilePath const& temporary)> const& write) {
    // A writer that holds the target's advisory write lock keeps it to itself: the replacement takes
    // the lock first and holds it until the new file is in place (a missing target, or a device
    // behind a link, has no lock to take).
    FileWriter targetLock;
    if (isRegularFile(target)) {
        targetLock.open(target, FileWriter::APPEND);
    }
    FilePath const temporary = temporaryPathFor(target);
    try {
        write(temporary);
        syncFile(temporary);
        if (!moveFile(temporary, target, REPLACE_EXISTING)) {
            throw Exception::fileAccess(target);
        }
    } catch (Exception const& error) {
        // The user knows the target, not the temporary name: messages name the target.
        removeFile(temporary);
        String message = error.getMessage();
        message.replaceAll(temporary.genericStr(), target.genericStr());
        throw Exception(message);
    } catch (...) {
        removeFile(temporary);
        throw;
    }
}

} // namespace Tessra::Io
