#pragma once

#include "base/common/Array.h"
#include "base/common/Exception.h"
#include "base/io/Stream.h"
#include "renderer/meshFiles/MeshVariable.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Tessra::Io::Detail {

// Reads the values of one TGeo section through a block buffer, so that the many 1- to 12-byte
// values of a record cost a copy each, not a call through the stream chain. It also knows the most
// bytes the section can still deliver, against which counts are checked before anything is
// allocated for them.
class TGeoRecordReader {
public:
    static constexpr std::int32_t BUFFER_SIZE = 65536;

    TGeoRecordReader(BinaryInputStream& stream, std::int64_t const byteLimit)
        : mStream(stream), mBuffer(BUFFER_SIZE), mByteLimit(byteLimit) {}

    // Throws the stream's short-read error when fewer bytes are left.
    template <typename T>
        requires std::is_trivially_copyable_v<T>
    T get() {
        if (mEnd - mBegin < std::int32_t(sizeof(T))) {
            refill(sizeof(T));
        }
        T value;
        std::memcpy(&value, mBuffer.data() + mBegin, sizeof(T));
        mBegin += std::int32_t(sizeof(T));
        return value;
    }

    // Reads count triples of float32 into x, y, z of the view's first count elements.
    void readPositions(MeshVariable const& view, std::int32_t count);
    // Reads one triple of float32 per element of the view and adds it to x, y, z.
    void addPositions(MeshVariable const& view);

    // Whether count items of itemSize bytes can still come from the section.
    bool canDeliver(std::int64_t count, std::int64_t itemSize) const {
        return count >= 0 && count <= remainingLimit() / itemSize;
    }

    std::int64_t remainingLimit() const { return mByteLimit - mConsumed - mBegin; }

private:
    void refill(std::int32_t needed);

    BinaryInputStream& mStream;
    Array<std::uint8_t> mBuffer;
    std::int32_t mBegin = 0;
    std::int32_t mEnd = 0;
    // Bytes that left the buffer before its current contents.
    std::int64_t mConsumed = 0;
    std::int64_t mByteLimit;
};

} // namespace Tessra::Io::Detail
