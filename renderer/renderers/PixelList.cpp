/*
 * Builds the order in which an engine visits the pixels of a render region. clipToImage() cuts the
 * region to the image, the clipped size is checked against the list's 32-bit index, and the list
 * is filled in row or column order before it is shuffled in place. The sampler supplies a single
 * number, so the same clipped region, fill order and number give the same list.
 */
#include "renderer/renderers/PixelList.h"

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/randomSamplers/Xorshift64StarRng.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace Tessra {

namespace {

// The scale of the seed number: its first six decimals seed the shuffle.
constexpr float SEED_SCALE = 1000000.f;

} // namespace

Bucket clipToImage(Bucket const& region, Pixel const imageSize) noexcept {
    int const startX = std::max(region.start.x, 0);
    int const startY = std::max(region.start.y, 0);
    // The end never falls below the start: a region from x = 100 to 150 in an image 40 wide gives
    // 100 to 100, not a negative width.
    int const endX = std::max(std::min(region.end.x, imageSize.x), startX);
    int const endY = std::max(std::min(region.end.y, imageSize.y), startY);
    // One empty axis collapses both, so callers find end equal to start whichever side missed the
    // image.
    if (endX == startX || endY == startY) {
        return Bucket(Pixel(startX, startY), Pixel(startX, startY));
    }
    return Bucket(Pixel(startX, startY), Pixel(endX, endY));
}

void buildShuffledPixelList(PixelList& pixels, Bucket const& region, Pixel const imageSize, PixelListOrder const order,
                            Abstract::PixelSampler& special) {
    Bucket const clipped = clipToImage(region, imageSize);
    std::int64_t const total = pixelCount(clipped);
    // The test has to run on the 64-bit total, before the narrowing below could wrap it.
    if (total > std::numeric_limits<std::int32_t>::max()) {
        throw Exception(String("The render region of ") + toStr(static_cast<unsigned long long>(total)) +
                        String(" pixels is larger than a render engine can visit; render it in smaller regions"));
    }
    std::int32_t const count = std::int32_t(total);
    if (pixels.size() != count) {
        pixels.resize(count, false);
    }
    if (count == 0) {
        return;
    }

    // The region's pixels in the engine's order.
    std::int32_t const width = clipped.end.x - clipped.start.x;
    std::int32_t const height = clipped.end.y - clipped.start.y;
    for (int x = clipped.start.x; x < clipped.end.x; ++x) {
        for (int y = clipped.start.y; y < clipped.end.y; ++y) {
            std::int32_t const dx = x - clipped.start.x;
            std::int32_t const dy = y - clipped.start.y;
            // In a region 3 wide and 2 high, the pixel at offset (1, 1) goes to 1 + 3 * 1 = 4 by
            // rows and to 1 * 2 + 1 = 3 by columns.
            std::int32_t const index = order == PixelListOrder::ROWS ? dx + width * dy : dx * height + dy;
            pixels[index] = Pixel(x, y);
        }
    }

    // The shuffle, so that an unfinished pass spreads its samples over the whole region.
    float r = 0.f;
    special.getR1(RandomId::Other, 1, &r);
    Xorshift64StarRng rng(std::uint32_t(std::int64_t(r * SEED_SCALE)));
    for (std::int32_t i = 0; i < count; ++i) {
        // j can be any position, even one already passed; swapping only exchanges entries, so each
        // pixel stays in the list exactly once.
        std::uint32_t const j = std::uint32_t(rng.next()) % std::uint32_t(count);
        std::swap(pixels[i], pixels[std::int32_t(j)]);
    }
}

} // namespace Tessra
