/*
 * Puts argument checks and a put-back block around the virtual calls that derived streams supply.
 * A read drains the pending block before it turns to readImpl, and records its total in mLastRead,
 * which limits the next putBack. Seekable sources bypass the block and seek backwards instead.
 */
#include "base/io/Stream.h"

#include <algorithm>
#include <cstring>

namespace Tessra::Io {

void BinaryInputStream::putBack(void const* data, std::int64_t const count) {
    if (data == nullptr || count <= 0) {
        return;
    }
    // Bytes still pending mean the last read came wholly from the pending block, so moving the
    // position back restores them; more than the position would reach before the block.
    if (count > mLastRead || (mPendingLength > 0 && count > mPendingPosition)) {
        throw Exception("Io::BinaryInputStream::putBack() - putting back more than acquired during the last read.");
    }
    if (mPendingLength > 0) {
        mPendingPosition -= count;
        return;
    }
    if (mPutBack.size() < count) {
        mPutBack.resize(std::max(2 * mPutBack.size(), count), true);
    }
    // The pending length is kept apart from the array's size, which doubling can make larger than
    // count.
    mPendingLength = count;
    mPendingPosition = 0;
    std::memcpy(mPutBack.data(), data, std::size_t(count));
}

std::int64_t BinaryInputStream::read(void* const target, std::int64_t const count) {
    if (target == nullptr || count <= 0) {
        // An empty request also counts as the last read, so nothing can be put back after it.
        mLastRead = 0;
        return 0;
    }
    std::int64_t served = 0;
    if (mPendingLength > 0) {
        served = std::min(count, mPendingLength - mPendingPosition);
        std::memcpy(target, mPutBack.data() + mPendingPosition, std::size_t(served));
        mPendingPosition += served;
        if (mPendingPosition == mPendingLength) {
            mPendingLength = 0;
            mPendingPosition = 0;
            mPutBack.dealloc();
        }
    }
    // With 2 pending bytes and a count of 5, served is 2 and readImpl is asked for 3 at target +
    // 2. If it delivers 1, total and mLastRead are 3, and all three bytes may be put back.
    std::int64_t total = served;
    if (count - served > 0) {
        total += readImpl(static_cast<std::uint8_t*>(target) + served, count - served);
    }
    mLastRead = total;
    return total;
}

bool BinaryInputStream::eof() const {
    return mPendingLength > 0 ? false : eofImpl();
}

void SeekableBinaryInputStream::putBack(void const* const data, std::int64_t const count) {
    if (data == nullptr || count <= 0) {
        return;
    }
    // The bytes at data are not used, nor is count held against mLastRead; the source delivers
    // them again.
    seekg(-count, SeekOrigin::Current);
}

void BinaryOutputStream::write(void const* const data, std::int64_t const count) {
    if (data == nullptr || count <= 0) {
        return;
    }
    writeImpl(data, count);
}

BinaryOutputStream& flush(BinaryOutputStream& stream) {
    stream.flush();
    return stream;
}

std::int64_t remainingBytes(BinaryInputStream& stream) {
    auto* const seekable = dynamic_cast<SeekableBinaryInputStream*>(&stream);
    if (!seekable) {
        return -1;
    }
    // The position is saved before the seek to the end and restored after it: at 10 in a stream of
    // 100 bytes the result is 90.
    std::int64_t const position = seekable->tellg();
    seekable->seekg(0, SeekOrigin::End);
    std::int64_t const end = seekable->tellg();
    seekable->seekg(position, SeekOrigin::Begin);
    return end - position;
}

void readRequired(BinaryInputStream& stream, void* const target, std::int64_t const count) {
    // A short read is not retried. A count of zero passes, while a negative count or a null target
    // with a positive count throws.
    if (stream.read(target, count) != count) {
        throw Exception("Could not extract the required number of bytes from the input stream");
    }
}

} // namespace Tessra::Io
