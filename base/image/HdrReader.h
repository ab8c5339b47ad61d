#pragma once

#include "base/common/Function.h"
#include "base/common/Optional.h"

#include <cstdint>

namespace Tessra {

namespace Io {
class SeekableBinaryInputStream;
}

// What a Radiance picture declares about itself.
struct RadianceHdrInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Present only when the header has a GAMMA line.
    Optional<float> gamma;
};

// Reads a Radiance picture from the stream's current position. The pixels stay in their
// shared-exponent form, 4 bytes each (red, green, blue mantissa, exponent), rows bottom first, and
// are rescaled when the header declares an exposure. The block of width x height x 4 bytes comes
// from allocatePixels, called once after the resolution line; the caller owns it, also when this
// throws. Throws Exception on a malformed file.
RadianceHdrInfo readRadianceHdr(Io::SeekableBinaryInputStream& stream,
                                Function<std::uint8_t*(std::int64_t byteCount)> const& allocatePixels);

} // namespace Tessra
