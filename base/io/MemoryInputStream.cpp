/*
 * Serves reads and seeks from a block of memory by copying out of it at a moving position. Setting
 * a block fixes the size that bounds both and rewinds. Until a non-null block is set, reading,
 * seeking and querying throw.
 */
#include "base/io/MemoryInputStream.h"

#include <algorithm>
#include <cstring>

namespace Tessra::Io {

MemoryInputStream::MemoryInputStream(void const* const data, std::int64_t const size) {
    set(data, size);
}

void MemoryInputStream::set(void const* const data, std::int64_t const size) {
    mData = static_cast<std::uint8_t const*>(data);
    // A null block or a negative size gives size 0, so the position stays within 0 to mSize.
    mSize = data != nullptr ? std::max<std::int64_t>(size, 0) : 0;
    mPosition = 0;
    mEndOfData = false;
}

std::int64_t MemoryInputStream::readImpl(void* const target, std::int64_t const count) {
    throwExceptionIfNotInitialized();
    std::int64_t const copied = std::min(count, mSize - mPosition);
    if (copied > 0) {
        std::memcpy(target, mData + mPosition, std::size_t(copied));
        mPosition += copied;
    }
    // Only a read that falls short marks the end: at position 8 of 10, reading 2 leaves it
    // unmarked, reading 4 copies 2 and marks it.
    if (copied < count) {
        mEndOfData = true;
    }
    return std::max<std::int64_t>(copied, 0);
}

bool MemoryInputStream::eofImpl() const {
    throwExceptionIfNotInitialized();
    return mEndOfData;
}

std::int64_t MemoryInputStream::tellg() const {
    throwExceptionIfNotInitialized();
    return mPosition;
}

void MemoryInputStream::seekg(std::int64_t const offset, SeekOrigin const origin) {
    throwExceptionIfNotInitialized();
    std::int64_t target = 0;
    switch (origin) {
    case SeekOrigin::Begin:
        target = offset;
        break;
    case SeekOrigin::Current:
        target = mPosition + offset;
        break;
    case SeekOrigin::End:
        target = mSize + offset;
        break;
    default:
        STOP;
    }
    // The end itself is a valid target; a refused seek leaves position and end mark unchanged.
    if (target < 0 || target > mSize) {
        throw Exception("MemoryInputStream: seeking outside memory boundaries.");
    }
    mPosition = target;
    mEndOfData = false;
}

void MemoryInputStream::throwExceptionIfNotInitialized() const {
    if (mData == nullptr) {
        throw Exception("Using unitialized MemoryInputStream");
    }
}

} // namespace Tessra::Io
