#include "base/io/FileInputStream.h"

#include <utility>

namespace Tessra::Io {

FileInputStream::FileInputStream(FilePath const& path) {
    open(path);
}

FileInputStream::FileInputStream(FileInputStream&& other) noexcept : FileStreamBase(std::move(other)) {}

FileInputStream& FileInputStream::operator=(FileInputStream&& other) {
    FileStreamBase::operator=(std::move(other));
    return *this;
}

void FileInputStream::open(FilePath const& path) {
    FileStreamBase::open(path, MODE_READ);
}

std::int64_t FileInputStream::tellg() const {
    return tell();
}

void FileInputStream::seekg(std::int64_t const offset, SeekOrigin const origin) {
    std::int64_t target = 0;
    switch (origin) {
    case SeekOrigin::Begin:
        target = offset;
        break;
    case SeekOrigin::Current:
        target = tell() + offset;
        break;
    case SeekOrigin::End:
        target = mSize + offset;
        break;
    default:
        STOP;
    }
    if (target > mSize) {
        throw Exception::fileAccess(mPath);
    }
    seek(offset, origin);
}

std::int64_t FileInputStream::readImpl(void* const target, std::int64_t const count) {
    throwExceptionIfNotOpened();
    // The handle belongs to this stream, which one thread uses at a time: text is read a character
    // per call, so the stdio lock is skipped.
    return std::int64_t(::fread_unlocked(target, 1, std::size_t(count), mFile));
}

bool FileInputStream::eofImpl() const {
    throwExceptionIfNotOpened();
    return std::feof(mFile) != 0;
}

} // namespace Tessra::Io
