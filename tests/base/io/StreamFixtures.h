/*
 * Supplies stream tests with an unseekable in-memory source and two helpers that read a stream
 * into a string, one up to its end and one up to a byte count.
 */
#pragma once

#include "base/io/Stream.h"
#include "tests/support/ByteStreams.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tessra::Io::Testing {

// A source that cannot seek and sees its end only after a short read.
class PlainSource : public Tessra::Testing::UnseekableSource {
public:
    explicit PlainSource(std::string bytes) : UnseekableSource(std::move(bytes), End::AfterShortRead) {}
};

inline std::string readAllBytes(BinaryInputStream& stream, std::int64_t chunk = 4096) {
    std::string result;
    std::vector<char> buffer(static_cast<std::size_t>(chunk));
    for (;;) {
        std::int64_t const n = stream.read(buffer.data(), chunk);
        result.append(buffer.data(), std::size_t(n));
        // A short read counts as the end, so data that fills its last chunk exactly costs one more
        // read, which returns 0.
        if (n < chunk) {
            return result;
        }
    }
}

inline std::string readBytes(BinaryInputStream& stream, std::int64_t count) {
    std::string result(std::size_t(count), '\0');
    // Shrinks to the bytes delivered, so a short read shows as a shorter string.
    result.resize(std::size_t(stream.read(result.data(), count)));
    return result;
}

} // namespace Tessra::Io::Testing
