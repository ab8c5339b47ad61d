#pragma once

#include "base/io/Stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace Tessra::Testing {

// A sink that keeps every byte written to it: in its own `bytes`, or in the string it is given
// (which outlives a sink handed over to a stream that owns it). It counts writes and flushes.
class StringSink : public Io::BinaryOutputStream {
public:
    StringSink() = default;
    explicit StringSink(std::string& target) : mTarget(&target) {}
    StringSink(StringSink const&) = delete;
    StringSink& operator=(StringSink const&) = delete;

    int writes() const { return mWrites; }
    int flushes() const { return mFlushes; }

    void flush() override { ++mFlushes; }
    std::string bytes;

protected:
    void writeImpl(void const* data, std::int64_t count) override {
        ++mWrites;
        mTarget->append(static_cast<char const*>(data), std::size_t(count));
    }

private:
    std::string* mTarget = &bytes;
    int mWrites = 0;
    int mFlushes = 0;
};

// A source that cannot seek or tell its length, so a reader learns the size only by reading and
// put-back goes through the stream's pending block. It counts the reads that reach it. It reports
// its end once its last byte has been read, or, with End::AfterShortRead, only once a read came
// back short, as a pipe does.
class UnseekableSource : public Io::BinaryInputStream {
public:
    enum class End { AtLastByte, AfterShortRead };

    explicit UnseekableSource(std::string bytes, End const end = End::AtLastByte)
        : mBytes(std::move(bytes)), mEnd(end) {}

    int sourceReads() const { return mSourceReads; }

protected:
    std::int64_t readImpl(void* target, std::int64_t count) override {
        ++mSourceReads;
        std::int64_t const n = std::min<std::int64_t>(count, std::int64_t(mBytes.size()) - mPosition);
        std::memcpy(target, mBytes.data() + mPosition, std::size_t(n));
        mPosition += n;
        mShortRead = mShortRead || n < count;
        return n;
    }
    bool eofImpl() const override {
        return mEnd == End::AtLastByte ? mPosition == std::int64_t(mBytes.size()) : mShortRead;
    }

private:
    std::string mBytes;
    End mEnd;
    std::int64_t mPosition = 0;
    bool mShortRead = false;
    int mSourceReads = 0;
};

} // namespace Tessra::Testing
