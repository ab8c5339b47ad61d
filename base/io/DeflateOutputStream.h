#pragma once

#include "base/common/Array.h"
#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/io/FilePath.h"
#include "base/io/Stream.h"

#include <cstdint>

namespace Tessra::Io {

// Compresses into the zlib format on a target that it owns, at the default compression level.
// Input is compressed in whole 128 KiB buffers; the stream is finished by close() or, failing that,
// by destruction.
class DeflateOutputStream : public BinaryOutputStream, public Noncopyable {
public:
    static constexpr std::int32_t BUFFER_SIZE = 131072;

    DeflateOutputStream();
    explicit DeflateOutputStream(AutoPtr<BinaryOutputStream> target);
    explicit DeflateOutputStream(FilePath const& path);
    ~DeflateOutputStream() override;

    // Flushes the target only: buffered input is not compressed by it.
    void flush() override;

    // Finishes the stream, flushes and deletes the target, and returns the number of compressed
    // bytes written to it.
    std::int64_t close();

    void throwExceptionIfNotInitialized() const;

protected:
    void writeImpl(void const* data, std::int64_t count) override;

private:
    struct ZStream;

    void commit(int flushMode);
    void initDeflate();
    void closeDeflate();

    AutoPtr<BinaryOutputStream> mTarget;
    AutoPtr<ZStream> mZStream;
    Array<std::uint8_t, HeapAllocator, std::int32_t> mInput;
    std::int32_t mInputFilled = 0;
    std::int64_t mCompressed = 0;
};

} // namespace Tessra::Io
