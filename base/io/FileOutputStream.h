#pragma once

#include "base/io/FileStreamBase.h"
#include "base/io/Stream.h"

namespace Tessra::Io {

// Writes a file as a seekable byte sink under the advisory write lock: a second writer of the same
// file, in this process or another, is refused.
class FileOutputStream : public FileStreamBase, public SeekableBinaryOutputStream {
public:
    // Flag bits: APPEND keeps the content and writes at the end; without it the file is truncated.
    static constexpr std::uint32_t APPEND = 1;

    FileOutputStream() = default;
    explicit FileOutputStream(FilePath const& path, std::uint32_t flags = 0);
    // Writes through a file opened for its writer; its messages name the file's shown name.
    explicit FileOutputStream(OutputFile file);
    FileOutputStream(FileOutputStream&& other) noexcept;
    FileOutputStream& operator=(FileOutputStream&& other);

    void open(FilePath const& path, std::uint32_t flags = 0);

    std::int64_t tellp() const override;
    void seekp(std::int64_t offset, SeekOrigin origin) override;
    void flush() override;
    // Flushes and asks the system to put the file's bytes on the disk; throws
    // Exception::fileAccess when it cannot.
    void sync();

protected:
    void writeImpl(void const* data, std::int64_t count) override;
};

} // namespace Tessra::Io
