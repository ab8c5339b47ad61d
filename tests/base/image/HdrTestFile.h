#pragma once

#include "base/common/Array.h"
#include "base/common/Function.h"
#include "base/image/HdrReader.h"
#include "base/io/MemoryInputStream.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace Tessra::Testing {

// The bytes of a Radiance picture, built up from text lines and raw bytes.
class HdrBytes {
public:
    HdrBytes& text(std::string const& line) {
        mBytes += line;
        return *this;
    }

    HdrBytes& bytes(std::initializer_list<int> const values) {
        for (int const value : values) {
            mBytes.push_back(char(std::uint8_t(value)));
        }
        return *this;
    }

    std::string const& str() const { return mBytes; }

private:
    std::string mBytes;
};

// A decoded picture: what the reader declared and the pixel block it filled.
struct DecodedHdr {
    RadianceHdrInfo info;
    Array<std::uint8_t, HeapAllocator, std::int64_t> pixels;

    // The four bytes of pixel (x, y), y counted from the bottom row.
    std::uint32_t pixel(int const x, int const y) const {
        std::uint8_t const* const p = pixels.data() + (std::int64_t(y) * info.width + x) * 4;
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    }
};

inline DecodedHdr decodeHdr(void const* const data, std::int64_t const size) {
    Io::MemoryInputStream stream(data, size);
    DecodedHdr decoded;
    auto const allocate = makeWrapperFunction([&decoded](std::int64_t const byteCount) {
        decoded.pixels.resize(byteCount, false);
        return decoded.pixels.data();
    });
    decoded.info = readRadianceHdr(stream, allocate);
    return decoded;
}

inline DecodedHdr decodeHdr(std::string const& bytes) {
    return decodeHdr(bytes.data(), std::int64_t(bytes.size()));
}

} // namespace Tessra::Testing
