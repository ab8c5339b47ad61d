#include "base/io/ReplacementSteps.h"

#include "base/common/Exception.h"
#include "base/system/SystemText.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace Tessra::Io::Detail {

bool isRegularFile(FilePath const& path) {
    struct stat status {};
    return ::stat(path.platformStr().cStr(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isWrittenDirectly(FilePath const& path) {
    struct stat status {};
    return ::stat(path.platformStr().cStr(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

bool isStream(FilePath const& path) {
    struct stat status {};
    return ::stat(path.platformStr().cStr(), &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

PipeHold::PipeHold(FilePath const& target, FilePath const& destination) {
    struct stat status {};
    if (::stat(destination.platformStr().cStr(), &status) != 0 || !S_ISFIFO(status.st_mode)) {
        return;
    }
    // Opening without waiting fails at once when no process has the pipe open for reading.
    mDescriptor = ::open(destination.platformStr().cStr(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (mDescriptor < 0) {
        int const error = errno;
        throw error == ENXIO
            ? Exception(Exception::fileAccess(target).getMessage() + String(": the pipe has no reader"))
            : Exception::fileAccess(target, error);
    }
}

PipeHold::PipeHold(PipeHold&& other) noexcept : mDescriptor(std::exchange(other.mDescriptor, -1)) {}

PipeHold& PipeHold::operator=(PipeHold&& other) noexcept {
    if (this != &other) {
        release();
        mDescriptor = std::exchange(other.mDescriptor, -1);
    }
    return *this;
}

void PipeHold::release() noexcept {
    if (mDescriptor >= 0) {
        ::close(mDescriptor);
        mDescriptor = -1;
    }
}

String namingTarget(String message, FilePath const& target, FilePath const& temporary, FilePath const& destination) {
    message.replaceAll(temporary.genericStr(), target.genericStr());
    message.replaceAll(destination.genericStr(), target.genericStr());
    return message;
}

void refuseFolder(FilePath const& target, FilePath const& destination) {
    struct stat status {};
    if (::stat(destination.platformStr().cStr(), &status) == 0 && S_ISDIR(status.st_mode)) {
        throw Exception::fileAccess(target, EISDIR);
    }
}

void refuseUnplaceable(FilePath const& target, FilePath const& destination) {
    refuseFolder(target, destination);
    if (Unix::systemTextLength(destination.fileName()) > NAME_MAX) {
        throw Exception::fileAccess(target, ENAMETOOLONG);
    }
}

void keepPermissions(FilePath const& destination, FilePath const& temporary) {
    struct stat status {};
    if (::stat(destination.platformStr().cStr(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return;
    }
    if (::chmod(temporary.platformStr().cStr(), status.st_mode & 07777) != 0) {
        throw Exception::fileAccess(destination, errno);
    }
}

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

} // namespace Tessra::Io::Detail
