#include "renderer/renderers/CoherentChunkOrder.h"

#include <algorithm>

namespace Tessra {

namespace {

// The bit of a visit's key that puts the visits that wrap into the next pass after the others.
constexpr std::uint64_t NEXT_PASS = std::uint64_t(1) << 62;

// The 31 low bits of the coordinate spread to the even bits of the result.
std::uint64_t spreadBits(std::uint32_t const coordinate) noexcept {
    std::uint64_t bits = coordinate & 0x7FFFFFFFu;
    bits = (bits | (bits << 16)) & 0x0000FFFF0000FFFFull;
    bits = (bits | (bits << 8)) & 0x00FF00FF00FF00FFull;
    bits = (bits | (bits << 4)) & 0x0F0F0F0F0F0F0F0Full;
    bits = (bits | (bits << 2)) & 0x3333333333333333ull;
    bits = (bits | (bits << 1)) & 0x5555555555555555ull;
    return bits;
}

// The pixel's place on the Z-order curve over the image: x in the even bits, y in the odd ones.
std::uint64_t zOrder(Pixel const pixel) noexcept {
    return spreadBits(std::uint32_t(pixel.x)) | (spreadBits(std::uint32_t(pixel.y)) << 1);
}

} // namespace

std::span<std::int64_t const> CoherentChunkOrder::operator()(std::int64_t const first, std::int64_t const last,
                                                              PixelList const& pixels) {
    mVisits.clear();
    std::int64_t const count = pixels.size();
    if (count < last - first) {
        // Several samples of a pixel: the plain order.
        for (std::int64_t visit = first; visit < last; ++visit) {
            mVisits.push_back(visit);
        }
        return mVisits;
    }
    // Each visit's key, the visits past the end of the pixel list in the next pass.
    mKeys.clear();
    std::int64_t const entry = first % count;
    for (std::int64_t visit = first; visit < last; ++visit) {
        std::int64_t const offset = entry + (visit - first);
        std::uint64_t const pass = offset >= count ? NEXT_PASS : 0u;
        mKeys.emplace_back(pass | zOrder(pixels[std::int32_t(offset % count)]), visit);
    }
    // Along the curve, pass by pass. The keys differ: the chunk's pixels do.
    std::sort(mKeys.begin(), mKeys.end());
    for (auto const& [key, visit] : mKeys) {
        mVisits.push_back(visit);
    }
    return mVisits;
}

} // namespace Tessra
