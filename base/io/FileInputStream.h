#pragma once

#include "base/io/FileStreamBase.h"
#include "base/io/Stream.h"

namespace Tessra::Io {

// Reads a file as a seekable byte source. Seeks beyond the size the file had when it was opened
// are refused.
class FileInputStream : public FileStreamBase, public SeekableBinaryInputStream {
public:
    FileInputStream() = default;
    explicit FileInputStream(FilePath const& path);
    FileInputStream(FileInputStream&& other) noexcept;
    FileInputStream& operator=(FileInputStream&& other);

    void open(FilePath const& path);

    std::int64_t tellg() const override;
    void seekg(std::int64_t offset, SeekOrigin origin) override;

protected:
    std::int64_t readImpl(void* target, std::int64_t count) override;
    bool eofImpl() const override;
};

} // namespace Tessra::Io
