#pragma once

#include "base/io/Stream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace Tessra::Testing {

// A sink that keeps every byte written to it.
class StringSink : public Io::BinaryOutputStream {
public:
    void flush() override {}
    std::string bytes;

protected:
    void writeImpl(void const* data, std::int64_t count) override {
        bytes.append(static_cast<char const*>(data), std::size_t(count));
    }
};

// A source that cannot tell its length, so a reader learns the size only by reading.
class UnseekableSource : public Io::BinaryInputStream {
public:
    explicit UnseekableSource(std::string bytes) : mBytes(std::move(bytes)) {}

protected:
    std::int64_t readImpl(void* target, std::int64_t count) override {
        std::int64_t const n = std::min<std::int64_t>(count, std::int64_t(mBytes.size()) - mPosition);
        std::memcpy(target, mBytes.data() + mPosition, std::size_t(n));
        mPosition += n;
        return n;
    }
    bool eofImpl() const override { return mPosition == std::int64_t(mBytes.size()); }

private:
    std::string mBytes;
    std::int64_t mPosition = 0;
};

} // namespace Tessra::Testing
