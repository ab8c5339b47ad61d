#pragma once

#include "base/common/Object.h"
#include "base/io/FilePath.h"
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
};

} // namespace Tessra::Io
