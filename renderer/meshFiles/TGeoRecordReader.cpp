/*
 * Moves section bytes from the stream through the block buffer into positions. When too few bytes
 * are left for the next value, refill keeps the unread tail and appends new data behind it.
 */
#include "renderer/meshFiles/TGeoRecordReader.h"

namespace Tessra::Io::Detail {

// The request must not exceed BUFFER_SIZE. With mBegin 65530 and mEnd 65536, six bytes move to the
// front and up to 65530 new ones follow. Adding mBegin to mConsumed before resetting it keeps
// remainingLimit unchanged.
void TGeoRecordReader::refill(std::int32_t const needed) {
    std::int32_t const left = mEnd - mBegin;
    std::memmove(mBuffer.data(), mBuffer.data() + mBegin, std::size_t(left));
    mConsumed += mBegin;
    mBegin = 0;
    mEnd = left;
    while (mEnd < needed) {
        std::int64_t const received = mStream.read(mBuffer.data() + mEnd, BUFFER_SIZE - mEnd);
        if (received <= 0) {
            throw Exception("Could not load object from the stream.");
        }
        mEnd += std::int32_t(received);
    }
}

void TGeoRecordReader::readPositions(MeshVariable const& view, std::int32_t const count) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (mEnd - mBegin < 12) {
            refill(12);
        }
        // One copy fills x, y and z, so they must be adjacent floats in that order.
        std::memcpy(&view[i].x, mBuffer.data() + mBegin, 12);
        mBegin += 12;
    }
}

void TGeoRecordReader::addPositions(MeshVariable const& view) {
    for (std::int32_t i = 0; i < view.count; ++i) {
        float const dx = get<float>();
        float const dy = get<float>();
        float const dz = get<float>();
        Pos& p = view[i];
        p.x += dx;
        p.y += dy;
        p.z += dz;
    }
}

} // namespace Tessra::Io::Detail
