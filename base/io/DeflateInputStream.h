#pragma once

#include "base/common/Array.h"
#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/io/FilePath.h"
#include "base/io/Stream.h"

#include <cstdint>

namespace Tessra::Io {

// Decompresses zlib-format data read from a source that it owns. When destroyed, it puts the
// compressed bytes it read ahead and did not use back to the source, so a source shared through a
// forwarding stream stands right after the compressed data.
class DeflateInputStream : public BinaryInputStream, public Noncopyable {
public:
    static constexpr std::int32_t BUFFER_SIZE = 131072;

    DeflateInputStream();
    explicit DeflateInputStream(AutoPtr<BinaryInputStream> source);
    explicit DeflateInputStream(FilePath const& path);
    ~DeflateInputStream() override;

    void putBack(void const* data, std::int64_t count) override;

    void throwExceptionIfNotInitialized() const;

protected:
    std::int64_t readImpl(void* target, std::int64_t count) override;
    bool eofImpl() const override;

private:
    struct ZStream;

    void readMoreSourceData();

    AutoPtr<BinaryInputStream> mSource;
    AutoPtr<ZStream> mZStream;
    Array<std::uint8_t, HeapAllocator, std::int32_t> mInput;
    Array<std::uint8_t, HeapAllocator, std::int32_t> mOutput;
    std::int32_t mOutputFilled = 0;
    std::int32_t mOutputConsumed = 0;
    bool mStreamEnd = false;
    bool mEndOfData = false;
};

} // namespace Tessra::Io
