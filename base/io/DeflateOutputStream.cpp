/*
 * Deflates written bytes in whole buffers and passes the result to the owned target. Writes
 * collect in the input buffer, which is compressed each time it fills; the remainder goes out with
 * Z_FINISH, from close() or else from the destructor. The zlib state marks a usable stream: a
 * successful close() drops it, after which further calls throw and destruction has nothing left to
 * finish.
 */
#include "base/io/DeflateOutputStream.h"

#include "base/io/FileOutputStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

namespace Tessra::Io {

struct DeflateOutputStream::ZStream : Object {
    // Zeroed allocator fields make zlib use its default ones.
    z_stream stream{};
};

DeflateOutputStream::DeflateOutputStream() = default;

DeflateOutputStream::DeflateOutputStream(AutoPtr<BinaryOutputStream> target) : mTarget(std::move(target)) {
    mInput.resize(BUFFER_SIZE, false);
    if (mTarget) {
        initDeflate();
    }
}

DeflateOutputStream::DeflateOutputStream(FilePath const& path)
    : DeflateOutputStream(AutoPtr<BinaryOutputStream>(makeAutoPtr<FileOutputStream>(path))) {}

DeflateOutputStream::~DeflateOutputStream() {
    if (!mZStream) {
        return;
    }
    // A failing target cannot be reported from here; callers that must see it call close().
    try {
        commit(Z_FINISH);
    } catch (std::exception const&) {
    }
    deflateEnd(&mZStream->stream);
}

void DeflateOutputStream::throwExceptionIfNotInitialized() const {
    if (!mZStream) {
        throw Exception("Using unitialized ZipOutputStream");
    }
}

void DeflateOutputStream::writeImpl(void const* const data, std::int64_t const count) {
    throwExceptionIfNotInitialized();
    auto const* in = static_cast<std::uint8_t const*>(data);
    std::int64_t remaining = count;
    while (remaining > 0) {
        // A write of 200000 bytes into an empty buffer commits 131072 and leaves 68928 waiting for
        // a later write or the finish.
        std::int32_t const taken = std::int32_t(std::min<std::int64_t>(remaining, mInput.size() - mInputFilled));
        std::memcpy(mInput.data() + mInputFilled, in, std::size_t(taken));
        mInputFilled += taken;
        in += taken;
        remaining -= taken;
        if (mInputFilled == mInput.size()) {
            commit(Z_NO_FLUSH);
        }
    }
}

void DeflateOutputStream::flush() {
    throwExceptionIfNotInitialized();
    mTarget->flush();
}

std::int64_t DeflateOutputStream::close() {
    throwExceptionIfNotInitialized();
    closeDeflate();
    // Taken after closeDeflate, which adds the final bytes to mCompressed.
    std::int64_t const total = std::exchange(mCompressed, 0);
    mZStream.deleteResource();
    // The target's own close reports nothing, so a failure to get the data out shows here.
    AutoPtr<BinaryOutputStream> const target = std::move(mTarget);
    target->flush();
    return total;
}

void DeflateOutputStream::commit(int const flushMode) {
    z_stream& stream = mZStream->stream;
    stream.next_in = mInput.data();
    stream.avail_in = uInt(mInputFilled);
    Array<std::uint8_t, HeapAllocator, std::int32_t> chunk;
    chunk.resize(BUFFER_SIZE, false);
    do {
        // A full chunk may mean that more output is pending, so 131080 bytes take two passes, of
        // 131072 and 8. Room left over shows that deflate has consumed the input and has nothing
        // more to give for now.
        stream.next_out = chunk.data();
        stream.avail_out = uInt(chunk.size());
        // Z_BUF_ERROR is no failure here: it says that a pass had nothing left to do, as when the
        // previous one filled the chunk exactly.
        if (deflate(&stream, flushMode) == Z_STREAM_ERROR) {
            throw Exception("Error while compressing data");
        }
        std::int32_t const produced = chunk.size() - std::int32_t(stream.avail_out);
        if (produced > 0) {
            mTarget->write(chunk.data(), produced);
        }
        mCompressed += produced;
    } while (stream.avail_out == 0);
    // Reached only after all the output went to the target, so the buffer can take new input.
    mInputFilled = 0;
}

void DeflateOutputStream::initDeflate() {
    mZStream = makeAutoPtr<ZStream>();
    if (deflateInit(&mZStream->stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
        // Without this, a zlib state that deflateInit refused would pass for an initialised
        // stream.
        mZStream.deleteResource();
        throw Exception("Error while compressing data");
    }
}

void DeflateOutputStream::closeDeflate() {
    commit(Z_FINISH);
    deflateEnd(&mZStream->stream);
}

} // namespace Tessra::Io
