/*
 * Serves one byte range of a pack file as a stream, decoding it in the caller's buffer; file
 * position, mPosition and mState must stay in step, so reads advance them and seeks recompute
 * them.
 */
#include "standalone/PackFileInputStream.h"

#include "base/common/Exception.h"
#include "standalone/PackKeystream.h"

#include <algorithm>

namespace Tessra {

PackFileInputStream::PackFileInputStream(FilePath const& path, std::int64_t const offset, std::int64_t const length,
                                         std::uint64_t const startState)
    : mPath(path), mFile(path), mOffset(offset), mLength(length), mStartState(startState), mState(startState) {
    mFile.seekg(offset, Io::SeekOrigin::Begin);
}

std::int64_t PackFileInputStream::readImpl(void* const target, std::int64_t const count) {
    // Keeps reads inside the range: with mLength 10 and mPosition 8, a request for 5 reads at most
    // 2, and the shortfall sets mEnd.
    std::int64_t const available = std::min(count, mLength - mPosition);
    std::int64_t got = 0;
    if (available >= 1) {
        got = mFile.read(target, available);
        PackKeystream::apply(static_cast<std::uint8_t*>(target), got, mState);
    }
    mPosition += got;
    if (got < count) {
        mEnd = true;
    }
    return got;
}

void PackFileInputStream::seekg(std::int64_t const offset, Io::SeekOrigin const origin) {
    std::int64_t target = 0;
    switch (origin) {
    case Io::SeekOrigin::Begin:
        target = offset;
        break;
    case Io::SeekOrigin::Current:
        target = mPosition + offset;
        break;
    case Io::SeekOrigin::End:
        target = mLength + offset;
        break;
    default:
        STOP;
    }
    // A target equal to mLength is valid; the next read of a positive count then returns 0.
    if (target < 0 || target > mLength) {
        throw Exception::fileAccess(mPath);
    }
    mFile.seekg(mOffset + target, Io::SeekOrigin::Begin);
    mPosition = target;
    // Counting from mStartState lets a seek go backwards too.
    mState = PackKeystream::advance(mStartState, static_cast<std::uint64_t>(target));
    mEnd = false;
}

} // namespace Tessra
