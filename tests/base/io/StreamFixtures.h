#pragma once

#include "base/io/Stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Tessra::Io::Testing {

// A source that cannot seek, so put-back goes through the pending block. It counts the reads that
// reach it.
class PlainSource : public BinaryInputStream {
public:
    explicit PlainSource(std::string bytes) : mBytes(std::move(bytes)) {}

    int sourceReads() const { return mSourceReads; }

protected:
    std::int64_t readImpl(void* target, std::int64_t count) override {
        ++mSourceReads;
        std::int64_t const n = std::min<std::int64_t>(count, std::int64_t(mBytes.size()) - mPosition);
        std::memcpy(target, mBytes.data() + mPosition, std::size_t(n));
        mPosition += n;
        mEnded = mEnded || n < count;
        return n;
    }
    bool eofImpl() const override { return mEnded; }

private:
    std::string mBytes;
    std::int64_t mPosition = 0;
    bool mEnded = false;
    int mSourceReads = 0;
};

// A sink that keeps everything written to it.
class StringSink : public BinaryOutputStream {
public:
    explicit StringSink(std::string& bytes) : mBytes(bytes) {}

    int writes() const { return mWrites; }
    int flushes() const { return mFlushes; }

    void flush() override { ++mFlushes; }

protected:
    void writeImpl(void const* data, std::int64_t count) override {
        ++mWrites;
        mBytes.append(static_cast<char const*>(data), std::size_t(count));
    }

private:
    std::string& mBytes;
    int mWrites = 0;
    int mFlushes = 0;
};

inline std::string readAllBytes(BinaryInputStream& stream, std::int64_t chunk = 4096) {
    std::string result;
    std::vector<char> buffer(static_cast<std::size_t>(chunk));
    for (;;) {
        std::int64_t const n = stream.read(buffer.data(), chunk);
        result.append(buffer.data(), std::size_t(n));
        if (n < chunk) {
            return result;
        }
    }
}

inline std::string readBytes(BinaryInputStream& stream, std::int64_t count) {
    std::string result(std::size_t(count), '\0');
    result.resize(std::size_t(stream.read(result.data(), count)));
    return result;
}

} // namespace Tessra::Io::Testing
