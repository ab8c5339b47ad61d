/*
 * Builds the smaller levels of a texture from its level 0. The pixel format selects a stored pixel
 * type and a floating-point type for the arithmetic; an image whose sides are not powers of two is
 * first enlarged into a temporary buffer, and then each level is averaged from the one before.
 * Levels are made one after another because each reads its predecessor, while the rows within one
 * level are independent and run in parallel.
 */
#include "renderer/shaders/imageTexture/MipMapChain.h"

#include "base/common/Exception.h"
#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "renderer/shaders/imageTexture/ImageTexture.h"
#include "renderer/shaders/imageTexture/MipMapPixels.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

constexpr unsigned long ROWS_PER_TASK = 10;

// Calls fill(y) for every row of a destination of the given height, row-parallel on the
// process-wide scheduler.
template <typename RowFill>
void fillRows(std::int64_t height, RowFill const& fill) {
    parallelFor(std::int64_t(0), height, ROWS_PER_TASK, TASK_PRIORITY_HIGHEST, *Scheduler::highPriorityInstance(),
                Optional<long long>(), fill);
}

// A source image for one fill: rows of `width` pixels.
template <typename SourcePixel>
struct SourceImage {
    SourcePixel const* pixels;
    std::int64_t width;
    std::int64_t height;

    SourcePixel const& at(std::int64_t x, std::int64_t y) const noexcept { return pixels[y * width + x]; }
};

// One row of the bilinear enlargement of the source to a destination of width x height pixels.
template <typename SourcePixel, typename ComputePixel>
void resampleRow(SourceImage<SourcePixel> const& source, SourcePixel* destination, std::int64_t width,
                 std::int64_t height, std::int64_t y) noexcept {
    using namespace Detail;
    // Pixel centres are mapped onto pixel centres, hence the halves. Enlarging 3 rows to 4, row 1
    // gives 3 * 1.5 / 4 - 0.5 = 0.625, so it mixes source rows 0 and 1 with weights 0.375 and
    // 0.625.
    float const sy = float(source.height) * ((float(y) + 0.5f) / float(height)) - 0.5f;
    float const fy = sy - std::floor(sy);
    std::int64_t const y0 = std::int64_t(std::floor(sy));
    // At the border a sample can fall outside the source: for 3 rows to 4, row 0 gives -0.125 and
    // y0 = -1. Clamping makes both rows 0, so the border row is repeated instead of reading before
    // the buffer.
    std::int64_t const r0 = std::clamp<std::int64_t>(y0, 0, source.height - 1);
    std::int64_t const r1 = std::clamp<std::int64_t>(y0 + 1, 0, source.height - 1);
    SourcePixel* const row = destination + y * width;
    for (std::int64_t x = 0; x < width; ++x) {
        float const sx = float(source.width) * ((float(x) + 0.5f) / float(width)) - 0.5f;
        float const fx = sx - std::floor(sx);
        std::int64_t const x0 = std::int64_t(std::floor(sx));
        std::int64_t const c0 = std::clamp<std::int64_t>(x0, 0, source.width - 1);
        std::int64_t const c1 = std::clamp<std::int64_t>(x0 + 1, 0, source.width - 1);
        // The four weights add up to 1, so an area of one colour keeps its value apart from
        // rounding.
        ComputePixel value = scaled(ComputePixel(widen(source.at(c0, r0))), (1.0f - fx) * (1.0f - fy));
        value = sum(value, scaled(ComputePixel(widen(source.at(c1, r0))), fx * (1.0f - fy)));
        value = sum(value, scaled(ComputePixel(widen(source.at(c0, r1))), (1.0f - fx) * fy));
        value = sum(value, scaled(ComputePixel(widen(source.at(c1, r1))), fx * fy));
        narrow(value, row[x], Narrowing::ROUND);
    }
}

// One row of the next level: each pixel is the mean of a 2 x 2 block of the previous level (the
// last column or row repeated where the previous level has only one).
template <typename SourcePixel, typename ComputePixel>
void averageRow(SourceImage<SourcePixel> const& previous, SourcePixel* destination, std::int64_t width,
                std::int64_t y) noexcept {
    using namespace Detail;
    std::int64_t const y0 = std::min(2 * y, previous.height - 1);
    // When the previous level has a single row, y0 and y1 are both 0. Each of its pixels is then
    // counted twice with weight 0.25, which gives the plain mean of two neighbours.
    std::int64_t const y1 = std::min(2 * y + 1, previous.height - 1);
    SourcePixel* const row = destination + y * width;
    for (std::int64_t x = 0; x < width; ++x) {
        std::int64_t const x0 = std::min(2 * x, previous.width - 1);
        std::int64_t const x1 = std::min(2 * x + 1, previous.width - 1);
        // The sum is formed in the compute type because four 8-bit channels can add up to 1020,
        // more than a byte holds. Only the scaled mean is narrowed back.
        ComputePixel value = widen(previous.at(x0, y0));
        value = sum(value, ComputePixel(widen(previous.at(x1, y0))));
        value = sum(value, ComputePixel(widen(previous.at(x0, y1))));
        value = sum(value, ComputePixel(widen(previous.at(x1, y1))));
        narrow(scaled(value, 0.25f), row[x], Narrowing::TRUNCATE);
    }
}

} // namespace

// Each stored format is paired with a floating-point type that has the same colour channels. RGBE
// pixels share one exponent among their channels, so their bytes cannot be averaged directly and
// they are widened to RgbF first. A format not listed here reaches STOP.
void ImageTexture::generateMipMaps() {
    using namespace Detail;
    switch (mDescriptor.pixelFormat) {
    case Image::PixelFormat::RGB_8:
        generateMipMapChain<Rgb8, RgbF>();
        return;
    case Image::PixelFormat::RGBA_8:
        generateMipMapChain<Rgba8, RgbaF>();
        return;
    case Image::PixelFormat::RGB_FLOAT:
        generateMipMapChain<RgbF, RgbF>();
        return;
    case Image::PixelFormat::RGBA_FLOAT:
        generateMipMapChain<RgbaF, RgbaF>();
        return;
    case Image::PixelFormat::MONO_8:
        generateMipMapChain<unsigned char, float>();
        return;
    case Image::PixelFormat::MONO_FLOAT:
        generateMipMapChain<float, float>();
        return;
    case Image::PixelFormat::RGBE:
        generateMipMapChain<Image::PixelRgbe, RgbF>();
        return;
    default:
        STOP;
    }
}

// Level 0 keeps the loaded image at its own size; only the levels after it derive from the rounded
// size. An image of 3 x 5 pixels is enlarged to 4 x 8 and followed by levels of 2 x 4, 1 x 2 and 1
// x 1. SourcePixel must match the layout of the stored pixels, since the buffers are reinterpreted
// as arrays of it.
template <typename SourcePixel, typename ComputePixel>
void ImageTexture::generateMipMapChain() {
    static_assert(sizeof(SourcePixel) <= 16);
    std::int64_t const width = mLevels[0].resolution.x;
    std::int64_t const height = mLevels[0].resolution.y;
    // The caller has checked that a buffer of the rounded size can be represented.
    std::int64_t const roundedWidth = Detail::roundUpToPowerOfTwo(width);
    std::int64_t const roundedHeight = Detail::roundUpToPowerOfTwo(height);
    int const levelCount = Detail::mipLevelCount(roundedWidth, roundedHeight);
    mLevels.resize(levelCount);

    // The pointer is taken after the resize above, which may move the level objects.
    SourceImage<SourcePixel> source{reinterpret_cast<SourcePixel const*>(mLevels[0].data.data()), width, height};
    // Declared outside the branch because source points into this buffer until level 1 has been
    // filled.
    Image::Buffer enlarged;
    if (roundedWidth != width || roundedHeight != height) {
        enlarged.resize(roundedWidth * roundedHeight * std::int64_t(sizeof(SourcePixel)), false);
        SourcePixel* const destination = reinterpret_cast<SourcePixel*>(enlarged.data());
        fillRows(roundedHeight, [&source, destination, roundedWidth, roundedHeight](std::int64_t y) {
            resampleRow<SourcePixel, ComputePixel>(source, destination, roundedWidth, roundedHeight, y);
        });
        source = {destination, roundedWidth, roundedHeight};
    }

    for (int i = 1; i < levelCount; ++i) {
        MipMap& level = mLevels[i];
        // A side that has reached 1 stays there while the other goes on halving: 8 x 1 is followed
        // by 4 x 1, 2 x 1 and 1 x 1.
        Pixel const size(int(std::max<std::int64_t>(1, source.width / 2)), int(std::max<std::int64_t>(1, source.height / 2)));
        std::int64_t const bytes = mDescriptor.requiredBufferSize(size);
        if (level.data.size() != bytes) {
            level.data.resize(bytes, false);
        }
        level.resolution = size;
        SourcePixel* const destination = reinterpret_cast<SourcePixel*>(level.data.data());
        std::int64_t const levelWidth = size.x;
        fillRows(size.y, [&source, destination, levelWidth](std::int64_t y) {
            averageRow<SourcePixel, ComputePixel>(source, destination, levelWidth, y);
        });
        // The rows read source through a reference, so it may be changed only once the whole level
        // is filled. The finished level then becomes the input of the next one.
        source = {destination, size.x, size.y};
    }
}

} // namespace Tessra
