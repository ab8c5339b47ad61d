#include "base/io/FileStreamBase.h"

#include "base/io/OwnedFolderPaths.h"
#include "base/io/WritableFile.h"
#include "base/system/Unix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace Tessra::Io {

namespace {

// Opens a file for reading only when it is a regular file. A FIFO would block the open and every
// read, and a device such as /dev/zero never ends: both are refused by name. The open itself does
// not block (O_NONBLOCK), so the type can be checked before anything waits on the file. A file in a
// private folder of this process is opened through the folder made (OwnedFolderPaths.h).
std::FILE* openForReading(FilePath const& path) {
    constexpr int READ_FLAGS = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    std::string const text(path.platformStr().cStr());
    std::string folder;
    std::string below;
    Detail::Descriptor const owned = Detail::ownedFolderHolding(text, folder, below);
    int const descriptor = folder.empty()   ? ::open(text.c_str(), READ_FLAGS)
                           : owned.isOpen() ? ::openat(owned.get(), below.empty() ? "." : below.c_str(), READ_FLAGS)
                                            : -1;
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw Exception("'" + path.genericStr() + "' is not a regular file and cannot be read as one");
    }
    std::FILE* const file = ::fcntl(descriptor, F_SETFL, 0) == 0 ? ::fdopen(descriptor, "rb") : nullptr;
    if (file == nullptr) {
        ::close(descriptor);
    }
    return file;
}

std::FILE* openHandle(FilePath const& path, std::uint32_t const mode) {
    if ((mode & FileStreamBase::MODE_READ) != 0) {
        return openForReading(path);
    }
    return Detail::openForWritingUntruncated(path, O_CREAT | ((mode & FileStreamBase::MODE_APPEND) != 0 ? O_APPEND : 0));
}

} // namespace

FileStreamBase::FileStreamBase(FileStreamBase&& other) noexcept {
    takeFrom(other);
}

FileStreamBase& FileStreamBase::operator=(FileStreamBase&& other) {
    if (this != &other) {
        if (isOpen()) {
            close();
        }
        takeFrom(other);
    }
    return *this;
}

FileStreamBase::~FileStreamBase() {
    if (isOpen()) {
        try {
            close();
        } catch (Exception const&) {
        }
    }
}

void FileStreamBase::takeFrom(FileStreamBase& other) noexcept {
    mPath = std::move(other.mPath);
    mFile = std::exchange(other.mFile, nullptr);
    mSize = std::exchange(other.mSize, 0);
    other.mPath = FilePath();
}

void FileStreamBase::refuseIfOpen(FilePath const& requested) const {
    if (isOpen()) {
        throw Exception(String("Opening an instance of FileStream that has already been opened. Current file name: ") +
                        mPath.nativeStr() + String(" Requested file name: ") + requested.nativeStr());
    }
}

void FileStreamBase::open(FilePath const& path, std::uint32_t const mode) {
    refuseIfOpen(path);
    std::FILE* const file = openHandle(path, mode);
    if (file == nullptr) {
        // A file that cannot be written is told with the system's reason ("Permission denied").
        throw (mode & MODE_READ) != 0 ? Exception::fileAccess(path) : Exception::fileAccess(path, errno);
    }
    adopt(file, path, mode);
}

void FileStreamBase::open(OutputFile file, std::uint32_t const mode) {
    refuseIfOpen(file.shown());
    FilePath const shown = file.shown();
    std::FILE* const handle = Detail::streamOf(file.take(), (mode & MODE_APPEND) != 0 ? O_APPEND : 0);
    if (handle == nullptr) {
        throw Exception::fileAccess(shown, errno);
    }
    adopt(handle, shown, mode & ~MODE_READ);
}

void FileStreamBase::adopt(std::FILE* const file, FilePath const& path, std::uint32_t const mode) {
    mFile = file;
    bool const reading = (mode & MODE_READ) != 0;
    bool const appending = !reading && (mode & MODE_APPEND) != 0;
    if (!reading && !Unix::setWriteLock(mFile)) {
        throw Exception("FileStream can't been opened for writing to the file that is already opened forwriting.");
    }
    mPath = path;
    if (!reading && !appending && !Detail::truncateRegularFile(mFile)) {
        throw Exception::fileAccess(path, errno);
    }
    // A pipe written directly has no size and no position: it takes the bytes as they come.
    if (!reading && !Detail::isSeekable(mFile)) {
        mSize = 0;
        return;
    }
    if (::fseeko(mFile, 0, SEEK_END) != 0) {
        throw Exception::fileAccess(path);
    }
    mSize = ::ftello(mFile);
    if (mSize < 0 || (!appending && ::fseeko(mFile, 0, SEEK_SET) != 0)) {
        throw Exception::fileAccess(path);
    }
}

void FileStreamBase::close() {
    if (!isOpen()) {
        throw Exception("FileStream has not been opened.");
    }
    if (!Unix::unlock(mFile)) {
        throw Exception(String("Failed to remove write lock from file: ") + mPath.nativeStr());
    }
    int const result = Unix::fclose(mFile);
    int const error = result != 0 ? errno : 0;
    FilePath const closed = std::move(mPath);
    mPath = FilePath();
    mFile = nullptr;
    mSize = 0;
    if (result != 0) {
        // Buffered bytes that could not be written surface here (a full disk).
        throw Exception(String("Failed to close the file: ") + closed.nativeStr() + String(": ") +
                        Unix::systemErrorText(error));
    }
}

void FileStreamBase::seek(std::int64_t const offset, SeekOrigin const origin) {
    throwExceptionIfNotOpened();
    switch (origin) {
    case SeekOrigin::Begin:
    case SeekOrigin::Current:
    case SeekOrigin::End:
        break;
    default:
        STOP;
    }
    if (::fseeko(mFile, offset, int(origin)) != 0) {
        throw Exception::fileAccess(mPath);
    }
}

std::int64_t FileStreamBase::tell() const {
    throwExceptionIfNotOpened();
    return ::ftello(mFile);
}

void FileStreamBase::throwExceptionIfNotOpened() const {
    if (!isOpen()) {
        throw Exception("FileInputStream has not been opened.");
    }
}

} // namespace Tessra::Io
