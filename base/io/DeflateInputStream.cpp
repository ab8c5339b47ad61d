/*
 * Inflates a zlib stream on demand through two buffers. A read copies from the output buffer and,
 * whenever that is drained, has it refilled by inflating input taken from the owned source. The
 * zlib state exists only when a source was given, and its presence marks the stream as usable.
 * Destruction hands unused input back to the source before the zlib state is released.
 */
#include "base/io/DeflateInputStream.h"

#include "base/io/FileInputStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace Tessra::Io {

struct DeflateInputStream::ZStream : Object {
    // Zeroed fields select zlib's default allocators, and avail_in at 0 makes the first refill
    // read from the source.
    z_stream stream{};
};

DeflateInputStream::DeflateInputStream() = default;

DeflateInputStream::DeflateInputStream(AutoPtr<BinaryInputStream> source) : mSource(std::move(source)) {
    mInput.resize(BUFFER_SIZE, false);
    mOutput.resize(BUFFER_SIZE, false);
    if (mSource) {
        mZStream = makeAutoPtr<ZStream>();
        // A failed initialisation makes the first inflate fail, which reports it.
        inflateInit(&mZStream->stream);
    }
}

DeflateInputStream::DeflateInputStream(FilePath const& path)
    : DeflateInputStream(AutoPtr<BinaryInputStream>(makeAutoPtr<FileInputStream>(path))) {}

DeflateInputStream::~DeflateInputStream() {
    if (!mZStream) {
        return;
    }
    z_stream& stream = mZStream->stream;
    // next_in points at the first unused byte inside mInput, so the bytes go back while that
    // buffer still exists. An Exception is swallowed because a destructor must not throw.
    if (stream.avail_in > 0) {
        try {
            mSource->putBack(stream.next_in, std::int64_t(stream.avail_in));
        } catch (Exception const&) {
        }
    }
    inflateEnd(&stream);
}

void DeflateInputStream::putBack(void const* const data, std::int64_t const count) {
    throwExceptionIfNotInitialized();
    BinaryInputStream::putBack(data, count);
}

void DeflateInputStream::throwExceptionIfNotInitialized() const {
    if (!mZStream) {
        throw Exception("Using unitialized ZipInputStream");
    }
}

std::int64_t DeflateInputStream::readImpl(void* const target, std::int64_t const count) {
    throwExceptionIfNotInitialized();
    if (count <= 0) {
        return 0;
    }
    auto* const out = static_cast<std::uint8_t*>(target);
    std::int64_t delivered = 0;
    for (;;) {
        // A request for 200000 bytes on a fresh stream copies 0, then 131072, then 68928 bytes, if
        // the data lasts.
        std::int64_t const available = std::min<std::int64_t>(count - delivered, mOutputFilled - mOutputConsumed);
        std::memcpy(out + delivered, mOutput.data() + mOutputConsumed, std::size_t(available));
        mOutputConsumed += std::int32_t(available);
        delivered += available;
        if (delivered == count) {
            return count;
        }
        // Tested only once the buffer is drained, so the last bytes still get delivered. Another
        // refill could take source bytes that lie beyond the compressed data.
        if (mStreamEnd) {
            break;
        }
        readMoreSourceData();
        if (mOutputFilled == 0) {
            break;
        }
    }
    // Set by a short read alone: after reading exactly up to the last byte, eof stays false until
    // a further read comes up short.
    mEndOfData = true;
    return delivered;
}

bool DeflateInputStream::eofImpl() const {
    throwExceptionIfNotInitialized();
    return mEndOfData;
}

void DeflateInputStream::readMoreSourceData() {
    throwExceptionIfNotInitialized();
    mOutputFilled = 0;
    mOutputConsumed = 0;
    z_stream& stream = mZStream->stream;
    do {
        if (stream.avail_in == 0) {
            std::int64_t const received = mSource->read(mInput.data(), mInput.size());
            stream.next_in = mInput.data();
            stream.avail_in = uInt(received);
        }
        stream.next_out = mOutput.data() + mOutputFilled;
        stream.avail_out = uInt(mOutput.size() - mOutputFilled);
        int const result = inflate(&stream, Z_NO_FLUSH);
        // A source that ends too early lands here as well: without input inflate makes no progress
        // and returns Z_BUF_ERROR.
        if (result != Z_OK && result != Z_STREAM_END) {
            throw Exception("Error while uncompressing data");
        }
        mStreamEnd = result == Z_STREAM_END;
        mOutputFilled = mOutput.size() - std::int32_t(stream.avail_out);
    } while (!mStreamEnd && mOutputFilled < mOutput.size());
}

} // namespace Tessra::Io
