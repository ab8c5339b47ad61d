#pragma once

#include "base/common/Object.h"
#include "base/io/FilePath.h"
#include "base/io/OutputFile.h"
#include "base/io/Stream.h"

#include <cstdint>
#include <cstdio>

namespace Tessra::Io {

// One C library file handle with the path it was opened with and the file's size at that moment.
// Files opened for writing are held under the platform layer's advisory write lock until closed.
class FileStreamBase : public Noncopyable {
public:
    // Bits of the open mode word; read takes precedence over append, anything else writes.
    static constexpr std::uint32_t MODE_READ = 1;
    static constexpr std::uint32_t MODE_WRITE = 2;
    static constexpr std::uint32_t MODE_APPEND = 4;

    FileStreamBase() = default;
    FileStreamBase(FileStreamBase&& other) noexcept;
    FileStreamBase& operator=(FileStreamBase&& other);
    virtual ~FileStreamBase();

    void open(FilePath const& path, std::uint32_t mode);
    // Writes through a file opened for its writer (MODE_WRITE or MODE_APPEND), named in messages by
    // its shown name.
    void open(OutputFile file, std::uint32_t mode);
    void close();
    bool isOpen() const { return mFile != nullptr; }

    void seek(std::int64_t offset, SeekOrigin origin);
    std::int64_t tell() const;

    void throwExceptionIfNotOpened() const;

protected:
    FilePath mPath;
    std::FILE* mFile = nullptr;
    std::int64_t mSize = 0;

private:
    void takeFrom(FileStreamBase& other) noexcept;
    void refuseIfOpen(FilePath const& requested) const;
    // Takes the opened handle over: its write lock, emptied unless appended to, and its size.
    void adopt(std::FILE* file, FilePath const& path, std::uint32_t mode);
};

} // namespace Tessra::Io
