/*
 * Writes bytes to a file through the buffered C stream kept in the base class, and turns a failed
 * write, flush or sync into an exception that carries the system's error.
 */
#include "base/io/FileOutputStream.h"

#include <cerrno>
#include <unistd.h>

#include <utility>

namespace Tessra::Io {

FileOutputStream::FileOutputStream(FilePath const& path, std::uint32_t const flags) {
    open(path, flags);
}

FileOutputStream::FileOutputStream(OutputFile file) {
    FileStreamBase::open(std::move(file), MODE_WRITE);
}

FileOutputStream::FileOutputStream(FileOutputStream&& other) noexcept : FileStreamBase(std::move(other)) {}

FileOutputStream& FileOutputStream::operator=(FileOutputStream&& other) {
    FileStreamBase::operator=(std::move(other));
    return *this;
}

void FileOutputStream::open(FilePath const& path, std::uint32_t const flags) {
    // Bits other than APPEND have no effect.
    FileStreamBase::open(path, (flags & APPEND) != 0 ? MODE_APPEND : MODE_WRITE);
}

std::int64_t FileOutputStream::tellp() const {
    return tell();
}

void FileOutputStream::seekp(std::int64_t const offset, SeekOrigin const origin) {
    // A seek first writes the buffered bytes; written here, a full disk fails with its reason.
    flush();
    seek(offset, origin);
}

void FileOutputStream::flush() {
    throwExceptionIfNotOpened();
    if (std::fflush(mFile) != 0) {
        throw Exception::fileAccess(mPath, errno);
    }
}

void FileOutputStream::sync() {
    // The order matters: fsync covers only what the system already has, so bytes still in the
    // stream's buffer must be handed over first.
    flush();
    if (::fsync(::fileno(mFile)) != 0) {
        throw Exception::fileAccess(mPath, errno);
    }
}

void FileOutputStream::writeImpl(void const* const data, std::int64_t const count) {
    throwExceptionIfNotOpened();
    // With an item size of 1 the result counts bytes, so a partial write is noticed. Bytes that
    // were merely buffered may still fail later, in flush.
    if (std::fwrite(data, 1, std::size_t(count), mFile) != std::size_t(count)) {
        throw Exception::fileAccess(mPath, errno);
    }
}

} // namespace Tessra::Io
