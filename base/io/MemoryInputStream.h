#pragma once

#include "base/io/Stream.h"

#include <cstdint>

namespace Tessra::Io {

// Reads a block of memory that the caller owns and keeps alive, as a seekable source.
class MemoryInputStream : public SeekableBinaryInputStream {
public:
    MemoryInputStream() = default;
    MemoryInputStream(void const* data, std::int64_t size);

    // Switches to another block and rewinds.
    void set(void const* data, std::int64_t size);

    std::int64_t tellg() const override;
    void seekg(std::int64_t offset, SeekOrigin origin) override;

    void throwExceptionIfNotInitialized() const;

protected:
    std::int64_t readImpl(void* target, std::int64_t count) override;
    bool eofImpl() const override;

private:
    std::uint8_t const* mData = nullptr;
    std::int64_t mSize = 0;
    std::int64_t mPosition = 0;
    bool mEndOfData = false;
};

} // namespace Tessra::Io
